"""A signing key for the stand-in update service: an Ed25519 key pair of the test's own,
its public key as the updater is configured with it (base64 of a minisign public-key
file) and signatures in minisign's form (base64 of a signature file over the bytes'
BLAKE2b-512, with a signed trusted comment)."""
import base64
import hashlib
import os

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey


class SigningKey:
    def __init__(self):
        self.key = Ed25519PrivateKey.generate()
        self.key_id = os.urandom(8)

    def public_key_b64(self):
        raw = self.key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
        line = base64.b64encode(b"Ed" + self.key_id + raw)
        return base64.b64encode(b"untrusted comment: minisign public key\n" + line + b"\n").decode()

    def sign_b64(self, data, trusted_comment="timestamp:0"):
        signature = self.key.sign(hashlib.blake2b(data, digest_size=64).digest())
        comment = trusted_comment.encode()
        signed_comment = self.key.sign(signature + comment)
        text = (b"untrusted comment: signature from minisign secret key\n"
                + base64.b64encode(b"ED" + self.key_id + signature) + b"\n"
                + b"trusted comment: " + comment + b"\n"
                + base64.b64encode(signed_comment) + b"\n")
        return base64.b64encode(text).decode()
