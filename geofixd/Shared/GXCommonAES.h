// GXCommon AES functions: AES in CBC mode with PKCS#7 padding and a zero
// initialisation vector, which is the layout of the protected files (tiles)
// that the daemon stores and downloads.
//
// Contract:
// - No state and no key of their own: every key comes from the caller and
//   is never logged or kept. Reentrant; callable from any thread.
// - Failures return false and are reported through the error convention of
//   GXLogInterface.h (category "Generic").
// - Data written by one function is read back by the others with the same
//   key: an encryption of n bytes is ((n / 16) + 1) * 16 bytes long.
// - GXCommonDecryptFileAES256 writes into a private temporary file beside
//   the output ("<output>-decrypt-XXXXXXXXX.tmp", created exclusively, mode
//   0600), syncs it and renames it over the output only when the whole input
//   decrypted with valid padding; otherwise the output path is untouched and the
//   temporary file removed. Two decryptions to one output race only at the
//   rename, where the later one wins. Memory use is constant (8 KiB chunks).
//
//   std::string tile;
//   if (!GXCommonDecryptCopyAES256(downloaded, tile, key)) return false;
//   GXCommonDecryptFileAES256(downloadedPath, tilePath, key32.data());
#pragma once

#include <cstdint>
#include <string>

enum GXCommonCryptOperation : int {
  kGXCommonCryptEncrypt = 0,
  kGXCommonCryptDecrypt = 1,
};

// Encrypts or decrypts `data` in place with the whole of `key` as the key
// (16, 24 or 32 bytes select AES-128, -192 or -256). On success `data` holds
// exactly the bytes produced; on failure it is left n + 16 bytes long with
// unspecified content, which callers discard.
bool GXCommonCryptInPlaceAES256(std::string& data, const std::string& key, int operation);

// output = input (the two may be the same string), then decrypted in place.
bool GXCommonDecryptCopyAES256(const std::string& input, std::string& output, const std::string& key);
// output = input (the two may be the same string), then encrypted in place.
bool GXCommonEncryptCopyAES256(const std::string& input, std::string& output, const std::string& key);

// Decrypts the file at `inputPath` into `outputPath` with the first 32 bytes
// at `key` (AES-256).
bool GXCommonDecryptFileAES256(const char* inputPath, const char* outputPath, const uint8_t* key);
