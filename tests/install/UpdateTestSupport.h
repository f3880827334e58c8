/*
 * Provides the surroundings in which the update service can be run from end to end without a real
 * network. Helper functions write small host bundles, a key pair supplies the signing side, and
 * UpdateWorld joins servers, client, queue and bundle. A test builds one UpdateWorld, asks it for
 * a service and serves signed updates from its servers. The world has to outlive the services made
 * from it, as they work with its client and queue.
 */
#pragma once
// The world of the self-update tests: an https update server for
// "updates.example.test" and "dl.example.test" (a certificate of a test
// authority, reached through connect-to), a running host bundle in a
// temporary folder, an Ed25519 key pair and a system that is Debian 12.

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "mivela/install/AppUpdateService.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/MainQueue.h"
#include "support/TempDir.h"
#include "support/TlsLoopbackServer.h"

namespace mivela::test {

// Reads in binary mode, so the bytes can be compared or signed unchanged. A file that cannot be
// opened gives an empty string.
inline std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void writeText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// An Ed25519 key pair in PEM form.
struct Ed25519Keys {
  std::string privatePem;
  std::string publicPem;

  Ed25519Keys() {
    // The null arguments select OpenSSL's default library context and properties. The key object
    // is needed only until both PEM texts are written.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (key == nullptr) throw std::runtime_error("Ed25519 key generation failed");
    privatePem = pem(key, true);
    publicPem = pem(key, false);
    EVP_PKEY_free(key);
  }

 private:
  static std::string pem(EVP_PKEY* key, bool isPrivate) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (isPrivate) {
      // Without a cipher and a passphrase the private key is written unencrypted, so tests can
      // load it directly for signing.
      PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    } else {
      PEM_write_bio_PUBKEY(bio, key);
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The data pointer refers to memory owned by the BIO, so the text is copied out before the BIO
    // is freed.
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return text;
  }
};

// A minimal host bundle: Info.json with the given values and an executable.
inline void makeHostBundle(const std::filesystem::path& bundle, const nlohmann::json& info,
                           const std::string& executableText = "#!/bin/sh\nexit 0\n") {
  writeText(bundle / "Contents/Info.json", info.dump(2));
  // The file name follows the information given, so the two agree; without that key the default
  // name is used. The values must form a JSON object, as value() throws on other types.
  const auto executable = bundle / "Contents/MacOS" / info.value("CFBundleExecutable", "mivelakeyboard");
  writeText(executable, executableText);
  // A freshly written file has no execute permission, so it is added here.
  std::filesystem::permissions(executable, std::filesystem::perms(0755));
  writeText(bundle / "Contents/Resources/strings.txt", "resources");
}

inline nlohmann::json hostInfo(const std::string& shortVersion, const std::string& build,
                               const std::string& identifier = "com.mivela.keyboard") {
  return {{"CFBundleIdentifier", identifier},
          {"CFBundleExecutable", "mivelakeyboard"},
          {"CFBundleShortVersionString", shortVersion},
          {"CFBundleVersion", build}};
}

class UpdateWorld {
 public:
  static constexpr const char* kUpdateHost = "updates.example.test";
  static constexpr const char* kDownloadHost = "dl.example.test";
  static constexpr const char* kSigner = "MIVELA-TEST-SIGNER";

  // Build the world on the thread that will pump the queue, because the queue is bound to the
  // calling thread here.
  UpdateWorld() {
    queue.bindToCurrentThread();
    // 64 << 20 is 67108864 bytes, or 64 MiB.
    server.server().set_payload_max_length(64 << 20);
    server.start();
    plain.start();
    writeText(dir / "os-release", "ID=debian\nVERSION_ID=\"12\"\n");
    // The client accepts the test authority's certificates and is led to the local servers for
    // both names. The download host is mapped twice, once to the TLS server and once to the plain
    // one.
    client = std::make_unique<HttpClient>(
        queue, HttpClient::Options{.caFile = authority.caFile(),
                                   .connectTo = {server.connectTo(kUpdateHost), server.connectTo(kDownloadHost),
                                                 plain.connectTo(kDownloadHost)}});
    makeHostBundle(runningBundle(), hostInfo("1.0", "1"));
  }

  std::filesystem::path runningBundle() const { return dir / "Apps/mivelakeyboard.app"; }

  // Both hosts lie under the trusted domain. Only the public key goes into the deployment; the
  // private one stays in keys for the test to sign with.
  UpdateDeployment deployment() const {
    return {.updateHost = std::string(kUpdateHost) + ":" + std::to_string(server.port()),
            .trustedDomain = "example.test",
            .signerId = kSigner,
            .publicKeyPem = keys.publicPem};
  }

  // Without an argument the standard deployment is used. A test passes its own to change a single
  // value, such as the signer or the key.
  std::unique_ptr<AppUpdateService> makeService(std::optional<UpdateDeployment> custom = std::nullopt) {
    return std::make_unique<AppUpdateService>(*client, queue, custom.value_or(deployment()), runningBundle(),
                                              AppUpdateService::Options{.system = SystemInfo(dir / "os-release")});
  }

  std::string downloadURL(const std::string& path) const { return server.url(path, kDownloadHost); }

  // The order of declaration matters: the server is built from the authority, and the client,
  // which uses the queue, is declared last and so destroyed first.
  TempDir dir;
  Ed25519Keys keys;
  TestCertificateAuthority authority;
  TlsLoopbackServer server{authority, std::vector<std::string>{kUpdateHost, kDownloadHost}};
  LoopbackServer plain;
  MainQueue queue;
  std::unique_ptr<HttpClient> client;
};

}  // namespace mivela::test
