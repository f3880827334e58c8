/*
 * Seals a bundle folder with an Ed25519 signature and checks such a seal later. Sealing scans the
 * tree into a map from relative path to kind, mode and digest or link target, writes that map as
 * JSON with the signer id and bundle identifier, and signs the exact bytes of the JSON.
 * Verification checks the signature over the stored bytes first, parses them only then, scans the
 * tree anew and compares the two maps. Both directions share one scan, which leaves out the seal's
 * own folder, since writing the seal would otherwise change what it describes.
 */
#include "mivela/install/BundleSeal.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "mivela/core/Sha256.h"
#include "mivela/platform/ArchiveExtractor.h"

namespace mivela {
namespace fs = std::filesystem;
namespace {

using json = nlohmann::json;

// Lets unique_ptr free the key on each return path, failures included.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

// One entry of the bundle as the list records it.
struct SealEntry {
  std::string kind = {};  // "file", "folder" or "link"
  // Permission bits without the file type; the JSON holds them in decimal, so 0755 appears as 493.
  unsigned mode = 0;
  std::string sha256 = {};  // files only
  std::string target = {};  // links only
  // Compares all four fields, so a different mode alone makes an entry count as changed.
  bool operator==(const SealEntry&) const = default;
};
using EntryMap = std::map<std::string, SealEntry>;

// Nothing means the file could not be opened; an empty file gives an empty string.
std::optional<std::string> readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

KeyPtr parseKey(const std::string& pem, bool isPrivate) {
  // The BIO reads straight from the string's memory, so the text has to stay alive until the key
  // is parsed.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  KeyPtr key(isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                       : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  // Other key types, an RSA key for instance, parse as well but are turned away here, because seal
  // and verify rely on the Ed25519 way of signing.
  if (key && EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
  return key;
}

// The unpacker's rule, so that every sealed bundle unpacks: a relative
// target without a ".." part, which cannot leave the bundle even through
// another link.
bool linkStaysInside(const std::string& target) { return ArchiveExtractor::staysInside(target); }

// Every entry of the bundle outside the seal's folder, or the first entry
// of another kind.
std::variant<EntryMap, std::string> scan(const fs::path& bundle) {
  EntryMap entries;
  std::error_code error;
  fs::recursive_directory_iterator it(bundle, error);
  if (error) return "the bundle cannot be read: " + error.message();
  for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
    if (error) return "the bundle cannot be read: " + error.message();
    const std::string path = it->path().lexically_relative(bundle).generic_string();
    // The seal's folder is neither recorded nor entered. Recursion has to be switched off before
    // the loop's increment, or the files inside would show up as entries.
    if (path == BundleSeal::kFolder) {
      it.disable_recursion_pending();
      continue;
    }
    // lstat describes a link itself and not what it points to, so links are recorded as links.
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0) return "the bundle cannot be read: " + path;
    SealEntry entry{.mode = static_cast<unsigned>(info.st_mode & 07777)};
    if (S_ISLNK(info.st_mode)) {
      entry.kind = "link";
      // The target is kept as the text stored in the link and is not resolved, so a link that
      // points nowhere can be recorded too.
      entry.target = fs::read_symlink(it->path(), error).string();
      if (error) return "the bundle cannot be read: " + path;
    } else if (S_ISDIR(info.st_mode)) {
      entry.kind = "folder";
    } else if (S_ISREG(info.st_mode)) {
      entry.kind = "file";
      const auto digest = sha256DigestOfFile(it->path());
      if (!digest) return "the bundle cannot be read: " + path;
      entry.sha256 = sha256HexText(*digest);
    } else {
      // The list has no form for sockets, pipes or devices, so one of them fails the whole scan.
      return "not a file, folder or link: " + path;
    }
    entries.emplace(path, std::move(entry));
  }
  return entries;
}

// The map iterates in path order, so the same tree gives the same list whatever order the
// directory was read in.
json toJson(const EntryMap& entries) {
  json list = json::array();
  for (const auto& [path, entry] : entries) {
    json item = {{"path", path}, {"kind", entry.kind}, {"mode", entry.mode}};
    if (entry.kind == "file") item["sha256"] = entry.sha256;
    if (entry.kind == "link") item["target"] = entry.target;
    list.push_back(std::move(item));
  }
  return list;
}

// Rebuilds the map that toJson wrote and rejects the whole list at the first malformed item. The
// checks come before each access because operator[] on a const object requires the key to exist,
// and the conversions throw on a wrong type.
std::optional<EntryMap> fromJson(const json& list) {
  if (!list.is_array()) return std::nullopt;
  EntryMap entries;
  for (const auto& item : list) {
    if (!item.is_object() || !item.contains("path") || !item["path"].is_string() || !item.contains("kind") ||
        !item["kind"].is_string() || !item.contains("mode") || !item["mode"].is_number_unsigned()) {
      return std::nullopt;
    }
    SealEntry entry{.kind = item["kind"], .mode = item["mode"]};
    if (entry.kind == "file") {
      if (!item.contains("sha256") || !item["sha256"].is_string()) return std::nullopt;
      entry.sha256 = item["sha256"];
    } else if (entry.kind == "link") {
      if (!item.contains("target") || !item["target"].is_string()) return std::nullopt;
      entry.target = item["target"];
    } else if (entry.kind != "folder") {
      return std::nullopt;
    }
    // When a path occurs twice, emplace keeps the first entry.
    entries.emplace(item["path"].get<std::string>(), std::move(entry));
  }
  return entries;
}

std::optional<std::string> bundleIdentifierOf(const fs::path& bundle) {
  const auto text = readFile(bundle / "Contents/Info.json");
  if (!text) return std::nullopt;
  // With exceptions switched off, bad JSON yields a discarded value, which is no object and so
  // falls into the check below.
  const auto info = json::parse(*text, nullptr, false);
  if (!info.is_object() || !info.contains("CFBundleIdentifier") || !info["CFBundleIdentifier"].is_string()) {
    return std::nullopt;
  }
  return info["CFBundleIdentifier"].get<std::string>();
}

bool writeFile(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Closing flushes the buffer, so a full disk may surface only here; the stream is tested after
  // the close for that reason.
  out.close();
  return static_cast<bool>(out);
}

// Where the bundle differs from the list, or nothing when it does not.
std::optional<std::string> compare(const EntryMap& sealed, const EntryMap& actual) {
  // Links in the tree are judged before the maps are compared, so a link out of the bundle is
  // reported as such and not as changed or not sealed.
  for (const auto& [path, entry] : actual) {
    if (entry.kind == "link" && !linkStaysInside(entry.target)) return "a link leaves the bundle: " + path;
  }
  for (const auto& [path, entry] : sealed) {
    if (entry.kind == "link" && !linkStaysInside(entry.target)) return "a link leaves the bundle: " + path;
    const auto found = actual.find(path);
    if (found == actual.end()) return "missing: " + path;
    if (found->second != entry) return "changed: " + path;
  }
  // The loop above finds what is missing or changed, this one what was added. With a and b sealed
  // and b and c on disk, a is reported as missing first; c comes up only once a is back.
  for (const auto& [path, entry] : actual) {
    if (!sealed.contains(path)) return "not sealed: " + path;
  }
  return std::nullopt;
}

}  // namespace

// Returns nothing on success and a message on failure. Checks, scan and signing all come before
// the first write, so a failure in any of them leaves the bundle as it was.
std::optional<std::string> BundleSeal::seal(const fs::path& bundle, const std::string& privateKeyPem,
                                            const std::string& signerId) {
  const KeyPtr key = parseKey(privateKeyPem, true);
  if (!key) return "the private key is no Ed25519 key in PEM form";
  if (signerId.empty()) return "no signer id";
  const auto identifier = bundleIdentifierOf(bundle);
  if (!identifier) return "the bundle has no identifier in Contents/Info.json";
  auto scanned = scan(bundle);
  if (auto* failure = std::get_if<std::string>(&scanned)) return *failure;
  const auto& entries = std::get<EntryMap>(scanned);
  for (const auto& [path, entry] : entries) {
    if (entry.kind == "link" && !linkStaysInside(entry.target)) return "a link leaves the bundle: " + path;
  }
  const json list = {{"signerId", signerId}, {"bundleIdentifier", *identifier}, {"entries", toJson(entries)}};
  // These exact bytes are both signed and stored. verify checks them as stored and does not
  // serialise again, so the layout of the JSON can change without breaking existing seals.
  const std::string bytes = list.dump(1) + "\n";

  std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  std::size_t size = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // Ed25519 takes no separate digest, hence the null type, and signs the whole message in one
  // call. With a null output, EVP_DigestSign only reports the size the signature needs.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &size, data, bytes.size()) != 1) {
    return "signing failed";
  }
  std::string signature(size, '\0');
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size, data, bytes.size()) != 1) {
    return "signing failed";
  }
  // The signing call stores the length it really wrote in size.
  signature.resize(size);
  const fs::path folder = bundle / kFolder;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return "cannot write the seal: " + error.message();
  if (!writeFile(folder / kListFile, bytes) || !writeFile(folder / kSignatureFile, signature)) {
    return "cannot write the seal";
  }
  return std::nullopt;
}

BundleSeal::Verification BundleSeal::verify(const fs::path& bundle, const std::string& publicKeyPem) {
  const KeyPtr key = parseKey(publicKeyPem, false);
  if (!key) return std::string("no usable public key");
  const fs::path folder = bundle / kFolder;
  const auto bytes = readFile(folder / kListFile);
  const auto signature = readFile(folder / kSignatureFile);
  if (!bytes || !signature) return std::string("the bundle is not sealed");
  std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  // Only a result of 1 means a valid signature; zero and negative results both end here.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                       reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size()) != 1) {
    return std::string("the seal's signature is invalid");
  }
  // Parsing waits until the signature holds, so nothing in an unsigned list is acted on.
  const auto list = json::parse(*bytes, nullptr, false);
  if (!list.is_object() || !list.contains("signerId") || !list["signerId"].is_string() ||
      !list.contains("bundleIdentifier") || !list["bundleIdentifier"].is_string() || !list.contains("entries")) {
    return std::string("the seal is unreadable");
  }
  const auto sealed = fromJson(list["entries"]);
  if (!sealed) return std::string("the seal is unreadable");
  auto scanned = scan(bundle);
  if (auto* failure = std::get_if<std::string>(&scanned)) return *failure;
  if (auto difference = compare(*sealed, std::get<EntryMap>(scanned))) return *difference;
  // Both values come from the signed list; comparing them with expected ones is left to the
  // caller.
  return Sealed{.signerId = list["signerId"], .bundleIdentifier = list["bundleIdentifier"]};
}

}  // namespace mivela
