"""A tool given an option without the argument that follows it refuses the command line as bad usage: the option
is not taken for that argument."""
import json
import os
import socket
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

BIN = os.environ.get("GX_BINARY_DIR", "build")
SOURCE = os.environ.get("GX_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class ToolUsageTest(unittest.TestCase):
    def assertRefused(self, argv, status, **run):
        """Runs argv and checks it exits with status and no traceback: bad usage (2) shows the usage text, any other
        failure one line."""
        refused = subprocess.run(argv, capture_output=True, text=True, timeout=60, **run)
        self.assertEqual(refused.returncode, status, (argv, refused.stderr))
        self.assertNotIn("Traceback", refused.stderr, argv)
        if status == 2:
            self.assertIn("usage", refused.stderr, argv)
        else:
            self.assertEqual(len(refused.stderr.splitlines()), 1, (argv, refused.stderr))

    def test_an_option_without_its_path_writes_nothing(self):
        tool = os.path.join(BIN, "tools", "bw-missingartwork")
        with tempfile.TemporaryDirectory() as folder:
            refused = subprocess.run([tool, "--stations"], cwd=folder, capture_output=True, timeout=60)
            self.assertEqual(refused.returncode, 2, refused.stderr)
            self.assertIn(b"usage", refused.stderr)
            self.assertEqual(os.listdir(folder), [])
            drawn = subprocess.run([tool, "--stations", "art.png"], cwd=folder, capture_output=True, timeout=60)
            self.assertEqual(drawn.returncode, 0, drawn.stderr)
            with open(os.path.join(folder, "art.png"), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_an_argument_the_routine_cannot_carry_is_bad_usage(self):
        gxports = os.path.join(SOURCE, "tests", "gxports.py")
        with tempfile.TemporaryDirectory() as root:
            # Numbers the routine cannot carry, and names that are no UTF-8 text.
            for argv in (["authorize", "com.example", "2147483648"], ["authorize", "com.example", "-2147483649"],
                         ["authorize", "com.example", "99999999999999999999"], ["authorize", b"com.\xff", "3"],
                         ["get-default", b"Key\xff"], ["location", b"\xfe"],
                         ["simulate", "scenario", b"walk\xff.plist"]):
                self.assertRefused([sys.executable, gxports, "--root", root] + argv, 2)
            gxclient = os.path.join(SOURCE, "tests", "gxclient.py")
            for argv in (["--pauses-automatically", str(2**63)], ["--pauses-automatically", str(-2**63 - 1)]):
                self.assertRefused([sys.executable, gxclient, "--root", root] + argv, 2)

    def test_radio_world_refuses_bad_arguments_and_files_in_one_line(self):
        tool = os.path.join(SOURCE, "tools", "gx-radio-world", "gx-radio-world")
        with tempfile.TemporaryDirectory() as folder:
            not_a_plist = os.path.join(folder, "scan.plist")
            with open(not_a_plist, "w") as f:
                f.write("no property list\n")
            not_scans = os.path.join(folder, "list.plist")
            with open(not_scans, "wb") as f:
                f.write(b'<?xml version="1.0"?><plist version="1.0"><array><integer>1</integer></array></plist>')
            tiles = os.path.join(folder, "tiles")
            factory = os.path.join(folder, "factory.db")
            recording = os.path.join(folder, "recording.plist")
            subprocess.run([sys.executable, tool, "--recording", recording], check=True, timeout=60)
            cases = ((2, ["--lat", "nan", "--wifi-tiles", tiles]),
                     (2, ["--spread", "inf", "--server", os.path.join(folder, "s.json")]),
                     (2, ["--exponent", "0", "--factory", factory, "--from-recording", recording]),
                     (2, ["--mcc", "99999999999", "--cell-tiles", tiles]),
                     (2, ["--timestamp", "1e300", "--wifi-tiles", tiles]),
                     (1, ["--server", os.path.join(folder, "missing", "s.json")]),
                     (1, ["--factory", factory, "--from-recording", os.path.join(folder, "missing.plist")]),
                     (1, ["--factory", factory, "--from-recording", not_a_plist]),
                     (1, ["--factory", factory, "--from-recording", not_scans]))
            for status, argv in cases:
                self.assertRefused([sys.executable, tool] + argv, status)
            self.assertFalse(os.path.exists(factory))

    def test_the_test_servers_refuse_what_they_cannot_serve_in_one_line(self):
        feedhost = os.path.join(SOURCE, "tools", "bw-feedhost", "bw-feedhost")
        storesim = os.path.join(SOURCE, "tools", "bw-storesim", "bw-storesim")
        with tempfile.TemporaryDirectory() as folder, socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            busy = str(taken.getsockname()[1])
            catalogs = {"no JSON": "[{", "no list": '{"collectionId": 1}', "no objects": '["a"]'}
            for name, text in catalogs.items():
                with open(os.path.join(folder, name), "w") as f:
                    f.write(text)
            cases = [(2, [feedhost, "--port", "65536"]), (2, [storesim, "--port", "-1"]),
                     (1, [feedhost, "--port", busy]), (1, [storesim, "--port", busy]),
                     (1, [feedhost, "--port-file", os.path.join(folder, "missing", "port")]),
                     (1, [storesim, "--log", os.path.join(folder, "missing", "log")]),
                     (1, [storesim, "--catalog", os.path.join(folder, "missing.json")])]
            cases += [(1, [storesim, "--catalog", os.path.join(folder, name)]) for name in catalogs]
            for status, argv in cases:
                self.assertRefused([sys.executable] + argv, status, stdin=subprocess.DEVNULL)

    def test_the_test_servers_answer_a_body_length_that_is_no_count_with_400(self):
        tools = [os.path.join(SOURCE, "tools", "bw-feedhost", "bw-feedhost"),
                 os.path.join(SOURCE, "tools", "bw-storesim", "bw-storesim")]
        for tool in tools:
            with tempfile.TemporaryDirectory() as folder:
                port_file = os.path.join(folder, "port")
                server = subprocess.Popen([sys.executable, tool, "--port-file", port_file] if "feedhost" in tool
                                          else [sys.executable, tool], stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, text=True)
                try:
                    line = server.stdout.readline()
                    port = int(line.rsplit(":", 1)[-1])
                    for length in ("many", "-5"):
                        with socket.create_connection(("127.0.0.1", port), timeout=60) as c:
                            c.sendall(b"POST /control HTTP/1.1\r\nHost: x\r\nContent-Length: %s\r\n\r\n{}"
                                      % length.encode())
                            c.shutdown(socket.SHUT_WR)
                            answer = b""
                            while chunk := c.recv(65536):
                                answer += chunk
                        self.assertTrue(answer.startswith(b"HTTP/1.0 400") or answer.startswith(b"HTTP/1.1 400"),
                                        (tool, length, answer[:80]))
                finally:
                    server.terminate()
                    _, errors = server.communicate(timeout=60)
                self.assertNotIn("Traceback", errors, tool)

    def test_the_store_simulator_refuses_a_control_request_of_other_shapes(self):
        storesim = os.path.join(SOURCE, "tools", "bw-storesim", "bw-storesim")
        server = subprocess.Popen([sys.executable, storesim], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True)
        try:
            base = "http://127.0.0.1:%d" % int(server.stdout.readline())

            def post(ask):
                request = urllib.request.Request(base + "/control", data=json.dumps(ask).encode(), method="POST")
                try:
                    with urllib.request.urlopen(request, timeout=60) as answer:
                        return answer.status
                except urllib.error.HTTPError as error:
                    return error.code

            for ask in ([], {"catalog": "abc"}, {"catalog": {"collectionId": 1}}, {"faults": [1]},
                        {"bag": []}, {"bag": {"set": []}}, {"limits": 5}, {"reset": True, "catalog": [7]}):
                self.assertEqual(post(ask), 400, ask)
            with urllib.request.urlopen(base + "/state", timeout=60) as answer:
                self.assertEqual(json.load(answer)["podcasts"], [])
            self.assertEqual(post({"catalog": [{"collectionId": 1, "feedUrl": "http://127.0.0.1/f.xml"}]}), 200)
        finally:
            server.terminate()
            _, errors = server.communicate(timeout=60)
        self.assertNotIn("Traceback", errors)

    def test_a_state_word_is_decimal_or_0x_hex_never_octal(self):
        gx_notify = os.path.join(BIN, "tools", "gx-notify")
        with tempfile.TemporaryDirectory() as root:
            env = dict(os.environ, PLATFORM_ROOT=root)
            for text, word in (("010", 10), ("09", 9), ("0", 0), ("0x10", 16), ("0X1f", 31),
                               ("18446744073709551615", 2**64 - 1)):
                subprocess.run([gx_notify, "set", "com.example.word", text], check=True, env=env, timeout=60)
                read = subprocess.run([gx_notify, "get", "com.example.word"], capture_output=True, env=env,
                                      timeout=60, check=True)
                self.assertEqual(read.stdout, b"%d\n" % word, text)
            for text in ("0x", "0x-1", "-1", " 1", "1e3", "0b1", "18446744073709551616"):
                refused = subprocess.run([gx_notify, "set", "com.example.word", text], capture_output=True, env=env,
                                         timeout=60)
                self.assertEqual(refused.returncode, 2, text)
                self.assertIn(b"usage", refused.stderr, text)


if __name__ == "__main__":
    unittest.main()
