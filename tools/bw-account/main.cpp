// bw-account: signs this machine in to the store or out of it.
//
//   bw-account signin --dsid 123 [--name "Local Listener"] < token-file
//   bw-account signout
//   bw-account show
//
// The token is read from standard input (its first line), never from the
// arguments, where other users could read it in the process list. It is
// never printed.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/store/StoreAccount.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: bw-account signin --dsid N [--name NAME] (token on standard input)\n"
               "       bw-account signout\n"
               "       bw-account show\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "signin") {
    plat::StoreAccount account;
    for (int i = 2; i + 1 < argc; i += 2) {
      const std::string option = argv[i];
      if (option == "--dsid") {
        // strtoull takes a minus sign as wrap-around ("-18446744073709551615" is 1).
        if (!std::isdigit(static_cast<unsigned char>(argv[i + 1][0]))) return usage();
        char* end = nullptr;
        errno = 0;
        account.uniqueIdentifier = std::strtoull(argv[i + 1], &end, 10);
        if (*end != '\0' || errno != 0) return usage();
      } else if (option == "--name") {
        account.accountName = argv[i + 1];
      } else {
        return usage();
      }
    }
    if ((argc - 2) % 2 != 0) return usage();
    std::getline(std::cin, account.token);
    if (!account.token.empty() && account.token.back() == '\r') account.token.pop_back();
    plat::Status signed_in = plat::StoreAccountStore::signIn(account);
    if (!signed_in.ok()) {
      std::fprintf(stderr, "bw-account: %s\n", signed_in.toString().c_str());
      return 1;
    }
    return 0;
  }
  if (command == "signout" && argc == 2) {
    plat::Status out = plat::StoreAccountStore::signOut();
    if (!out.ok()) {
      std::fprintf(stderr, "bw-account: %s\n", out.toString().c_str());
      return 1;
    }
    return 0;
  }
  if (command == "show" && argc == 2) {
    auto account = plat::StoreAccountStore::readAccountFile();
    if (!account.ok()) {
      std::fprintf(stderr, "bw-account: %s\n", account.status().toString().c_str());
      return 1;
    }
    if (!*account) {
      std::printf("signed out\n");
    } else {
      std::printf("dsid %s name %s\n", (*account)->dsidString().c_str(), (*account)->accountName.c_str());
    }
    // An answer that did not reach its reader is no answer (a full disk, say).
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "bw-account: cannot write the account\n");
      return 1;
    }
    return 0;
  }
  return usage();
}
