#include "geofixd/Daemon/Providers/Location/Simulation/GXSenderIdentity.h"

#include <unistd.h>

#include <array>
#include <filesystem>

#include "platform/apps/AppRegistry.h"
#include "platform/bundle/Bundle.h"
#include "platform/ipc/PeerCredentials.h"

std::string audit_token_description(const GXSenderToken& token) {
  std::string out;
  for (size_t i = 0; i < 8; ++i) {
    if (i) out += '|';
    out += std::to_string(token.val[i]);
  }
  return out;
}

pid_t audit_token_pid(const GXSenderToken& token) { return static_cast<pid_t>(token.val[5]); }

int get_data_bytes(const std::vector<uint8_t>* data, const uint8_t*& bytes, uint32_t& length) {
  bytes = nullptr;
  length = 0;
  if (data && !data->empty()) {
    bytes = data->data();
    length = static_cast<uint32_t>(data->size());
  }
  return 0;
}

std::string executable_path_for_pid(pid_t pid) {
  if (pid <= 0) return std::string();
  std::array<char, 4096> buffer{};
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return std::string();
  return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string executable_path_for_audit_token(const GXSenderToken& token) {
  return token.peer ? token.peer->executablePath() : std::string();
}

std::string bundle_identifier_for_audit_token(const GXSenderToken& token) {
  const std::string executable = executable_path_for_audit_token(token);
  if (executable.empty()) return std::string();
  const std::filesystem::path folder = std::filesystem::path(executable).parent_path();
  if (folder.extension() != ".app") return std::string();
  auto bundle = plat::Bundle::open(folder.string());
  if (!bundle.ok()) return std::string();
  // Only the bundle's own program speaks for the bundle, and only for an
  // installed bundle at that place.
  if ((*bundle)->executablePath() != executable) return std::string();
  auto installed = plat::apps::findApplication((*bundle)->identifier());
  if (!installed || std::filesystem::path(installed->bundlePath) != folder) return std::string();
  return (*bundle)->identifier();
}

std::string client_identifier_for_audit_token(const GXSenderToken& token, bool& isPath) {
  std::string identifier = bundle_identifier_for_audit_token(token);
  isPath = identifier.empty();
  return isPath ? executable_path_for_audit_token(token) : identifier;
}
