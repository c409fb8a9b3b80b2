// gx_https_bench_server: a small HTTPS server on 127.0.0.1 for the HTTP
// benchmarks (Boost.Beast over Boost.Asio SSL, one thread per connection,
// connections kept alive). Prints "PORT <n>" once it listens.
//
//   GET  /kib      200 with 1024 bytes
//   POST /pb       200 with a small encoded response (the requester benchmark)
//   GET  ....gz    200 with the bytes of the --file given (the tile download benchmark)
//
//   gx_https_bench_server --cert server.pem --key server.key [--file tile.gz]
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

std::string gFile;

void serve(tcp::socket socket, asio::ssl::context& ctx) {
  beast::ssl_stream<tcp::socket> stream(std::move(socket), ctx);
  beast::error_code ec;
  stream.handshake(asio::ssl::stream_base::server, ec);
  if (ec) return;
  beast::flat_buffer buffer;
  const std::string kib(1024, 'k');
  // id = 1, text = "pong" (gxtest.EchoResponse)
  const std::string pb("\x08\x01\x12\x04pong", 8);
  for (;;) {
    http::request<http::string_body> req;
    http::read(stream, buffer, req, ec);
    if (ec) return;
    http::response<http::string_body> res{http::status::ok, req.version()};
    res.keep_alive(req.keep_alive());
    if (req.target() == "/pb") {
      res.set(http::field::content_type, "application/x-protobuf");
      res.body() = pb;
    } else if (req.target() == "/kib") {
      res.body() = kib;
    } else if (req.target().ends_with(".gz") && !gFile.empty()) {
      res.body() = gFile;
    } else {
      res.result(http::status::not_found);
    }
    res.prepare_payload();
    http::write(stream, res, ec);
    if (ec || !res.keep_alive()) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string cert, key;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--cert") == 0) cert = argv[i + 1];
    if (std::strcmp(argv[i], "--key") == 0) key = argv[i + 1];
    if (std::strcmp(argv[i], "--file") == 0) {
      std::ifstream in(argv[i + 1], std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      gFile = bytes.str();
    }
  }
  if (cert.empty() || key.empty()) {
    std::fprintf(stderr, "usage: gx_https_bench_server --cert <pem> --key <pem>\n");
    return 64;
  }
  asio::io_context io;
  asio::ssl::context ctx(asio::ssl::context::tls_server);
  ctx.use_certificate_chain_file(cert);
  ctx.use_private_key_file(key, asio::ssl::context::pem);
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::printf("PORT %u\n", static_cast<unsigned>(acceptor.local_endpoint().port()));
  std::fflush(stdout);
  for (;;) {
    tcp::socket socket(io);
    acceptor.accept(socket);
    std::thread(serve, std::move(socket), std::ref(ctx)).detach();
  }
}
