"""The signing server's side of the request-signing exchange
(docs/protocol.md, "Request signing"), written on its own from the
description with python3-cryptography, for the signer's tests.

  GET  /sign/cert    plist {"sign-sap-setup-cert": <setup certificate, DER>}
  POST /sign/setup   plist {"sign-sap-setup-buffer": data} in and out
  POST /sign/verify  JSON {"body": hex, "sig": hex} -> 200 or 403

--sign-mode picks a failure: "cert500" (the certificate request fails),
"badmac" (the server's confirmation is wrong), "oversize" (an answer over
64 KiB), "nobuffer" (an exchange answer without its buffer).
"""
import hashlib
import hmac
import json
import os
import plistlib
import threading

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

MAGIC = b"GXS1"
LOCK = threading.Lock()
PENDING = {}   # client public key -> (keys, transcript hash)
SESSIONS = {}  # session id -> signing key
CONFIG = {"cert": None, "key": None, "mode": "normal"}


def configure(cert_path, key_path, mode):
    with open(cert_path, "rb") as f:
        CONFIG["cert"] = x509.load_pem_x509_certificate(f.read())
    with open(key_path, "rb") as f:
        CONFIG["key"] = serialization.load_pem_private_key(f.read(), password=None)
    CONFIG["mode"] = mode or "normal"


def hm(key, label, *parts):
    return hmac.new(key, label + b"".join(parts), hashlib.sha256).digest()


def step(buf):
    if len(buf) < 5 or buf[:4] != MAGIC:
        raise ValueError("bad magic")
    kind = buf[4]
    if kind == 1:
        client_pub = buf[5:37]
        dev_len = buf[53]
        device = buf[54:54 + dev_len]
        if len(buf) != 54 + dev_len:
            raise ValueError("bad hello")
        server_priv = X25519PrivateKey.generate()
        server_pub = server_priv.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
        nonce = os.urandom(16)
        th = hashlib.sha256(buf + server_pub + nonce).digest()
        shared = server_priv.exchange(X25519PublicKey.from_public_bytes(client_pub))
        okm = HKDF(algorithm=hashes.SHA256(), length=96, salt=device, info=b"GXS1 keys" + th).derive(shared)
        k_s, k_c, k_sign = okm[:32], okm[32:64], okm[64:]
        mac = hm(k_s, b"server", th)
        if CONFIG["mode"] == "badmac":
            mac = bytes([mac[0] ^ 1]) + mac[1:]
        sig = CONFIG["key"].sign(b"GXS1 server" + th, ec.ECDSA(hashes.SHA256()))
        with LOCK:
            PENDING[client_pub] = (k_s, k_c, k_sign, th)
        return MAGIC + b"\x02" + server_pub + nonce + mac + len(sig).to_bytes(2, "big") + sig
    if kind == 3:
        client_pub, mac = buf[5:37], buf[37:69]
        with LOCK:
            k_s, k_c, k_sign, th = PENDING.pop(client_pub)
        if not hmac.compare_digest(mac, hm(k_c, b"client", th)):
            raise ValueError("client confirmation does not match")
        session = os.urandom(16)
        with LOCK:
            SESSIONS[session] = k_sign
        return MAGIC + b"\x04" + session + hm(k_s, b"ready", th, session)
    raise ValueError("unexpected message")


def handle(handler, method, path, data):
    """Returns (code, content type, body)."""
    if path == "/sign/cert":
        if CONFIG["mode"] == "cert500":
            return 500, "text/plain", b"no"
        der = CONFIG["cert"].public_bytes(serialization.Encoding.DER)
        return 200, "application/x-zarvo-plist", plistlib.dumps({"sign-sap-setup-cert": der})
    if path == "/sign/setup" and method == "POST":
        if handler.headers.get("content-type") != "application/x-zarvo-plist":
            return 415, "text/plain", b"wrong content type"
        try:
            buf = plistlib.loads(data)["sign-sap-setup-buffer"]
            out = step(buf)
        except Exception as e:  # a broken exchange is the client's failure
            return 400, "text/plain", str(e).encode()
        answer = {"sign-sap-setup-buffer": out}
        if CONFIG["mode"] == "nobuffer":
            answer = {"sign-sap-setup-other": out}
        if CONFIG["mode"] == "oversize":
            answer["padding"] = b"\x00" * (70 * 1024)
        return 200, "application/x-zarvo-plist", plistlib.dumps(answer)
    if path == "/sign/verify" and method == "POST":
        req = json.loads(data)
        body, sig = bytes.fromhex(req["body"]), bytes.fromhex(req["sig"])
        with LOCK:
            key = SESSIONS.get(sig[:16])
        ok = key is not None and len(sig) == 48 and hmac.compare_digest(sig[16:], hm(key, b"", body))
        return (200 if ok else 403), "text/plain", b"ok" if ok else b"bad"
    return 404, "text/plain", b"no such path"
