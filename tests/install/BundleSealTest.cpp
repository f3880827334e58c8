// Sealing a bundle and verifying it after each kind of tampering, through
// the library and through the mivela-bundle-seal program.

#include "mivela/install/BundleSeal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <functional>

#include "UpdateTestSupport.h"
#include "mivela/platform/ArchiveExtractor.h"
#include "support/ArchiveWriter.h"
#include "support/BuildLocations.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using test::Ed25519Keys;

// Puts both outcomes into one string: the signer for a valid seal, otherwise the failure's text as
// it is. One expected string per case then covers both.
std::string verifyText(const BundleSeal::Verification& verification) {
  if (const auto* sealed = std::get_if<BundleSeal::Sealed>(&verification)) return "sealed by " + sealed->signerId;
  return std::get<std::string>(verification);
}

struct ToolRun {
  // Stays -1 for a run that did not exit by itself, which matches neither the 0 nor the 1 the
  // tests expect.
  int status = -1;
  std::string output;
};

// Runs the sealing program through the shell with quoted arguments.
ToolRun runTool(const std::vector<std::string>& arguments) {
  std::string command = MIVELA_BUNDLE_SEAL_TOOL;
  // Single quotes keep spaces and shell characters as they are, but an argument must not contain a
  // single quote itself.
  for (const auto& argument : arguments) command += " '" + argument + "'";
  // popen reads standard output alone. The failure texts are searched for in this output, so
  // standard error has to be joined to it.
  command += " 2>&1";
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  // pclose gives a wait status, not an exit code; the exit code has to be taken out of it, and
  // exists only if the program was not ended by a signal.
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class BundleSealTest : public ::testing::Test {
 protected:
  // Leaves the bundle unsealed, so each test seals it or a copy of it. It contains a nested bundle
  // in a path with a space and a relative link to a neighbouring file, which must all pass the
  // seal. The keys are written to files too, because the program takes paths where the library
  // takes the key text.
  BundleSealTest() {
    test::makeHostBundle(bundle(), test::hostInfo("2.0", "5"));
    fs::create_directories(bundle() / "Contents/Library/Input Methods/IME.app/Contents");
    test::writeText(bundle() / "Contents/Library/Input Methods/IME.app/Contents/Info.json", "{}");
    fs::create_symlink("strings.txt", bundle() / "Contents/Resources/link.txt");
    test::writeText(dir / "private.pem", keys.privatePem);
    test::writeText(dir / "public.pem", keys.publicPem);
    test::writeText(dir / "other.pem", otherKeys.publicPem);
  }

  fs::path bundle() const { return dir / "Sealed.app"; }

  test::TempDir dir;
  Ed25519Keys keys;
  Ed25519Keys otherKeys;
};

TEST_F(BundleSealTest, ASealedBundleVerifiesAndEachTamperingFailsWithItsText) {
  struct Case {
    std::string name;
    // Runs on a copy that has just been sealed.
    std::function<void(const fs::path&)> tamper;
    std::string expected;
    // True checks with a valid public key that does not belong to the signing key.
    bool otherKey = false;
  };
  const std::vector<Case> cases = {
      {"untouched", [](const fs::path&) {}, "sealed by SIGNER-1"},
      {"a changed byte",
       [](const fs::path& b) { test::writeText(b / "Contents/Resources/strings.txt", "resourceS"); },
       "changed: Contents/Resources/strings.txt"},
      {"an added file", [](const fs::path& b) { test::writeText(b / "Contents/MacOS/extra", "x"); },
       "not sealed: Contents/MacOS/extra"},
      {"a removed file", [](const fs::path& b) { fs::remove(b / "Contents/Resources/strings.txt"); },
       "missing: Contents/Resources/strings.txt"},
      {"a changed mode",
       [](const fs::path& b) { fs::permissions(b / "Contents/MacOS/mivelakeyboard", fs::perms(0777)); },
       "changed: Contents/MacOS/mivelakeyboard"},
      {"a link retargeted",
       [](const fs::path& b) {
         // Seen from Contents/Resources, three steps up lead past Contents and the bundle folder,
         // so the target lies beside the bundle. That text is reported instead of "changed".
         fs::remove(b / "Contents/Resources/link.txt");
         fs::create_symlink("../../../x", b / "Contents/Resources/link.txt");
       },
       "a link leaves the bundle: Contents/Resources/link.txt"},
      {"a fifo", [](const fs::path& b) { ::mkfifo((b / "Contents/pipe").c_str(), 0644); },
       "not a file, folder or link: Contents/pipe"},
      {"a truncated signature",
       [](const fs::path& b) {
         const auto file = b / "Contents/_CodeSignature/seal.sig";
         // One byte short is enough to make the signature invalid.
         fs::resize_file(file, fs::file_size(file) - 1);
       },
       "the seal's signature is invalid"},
      {"a rewritten list",
       [](const fs::path& b) {
         const auto file = b / "Contents/_CodeSignature/seal.json";
         auto text = test::readText(file);
         // Replaces the signer by one of the same length, 8 characters, so the file stays
         // well-formed. The signature covers the list, so the signer cannot be changed without
         // signing again.
         text.replace(text.find("SIGNER-1"), 8, "SIGNER-2");
         test::writeText(file, text);
       },
       "the seal's signature is invalid"},
      {"no signature", [](const fs::path& b) { fs::remove(b / "Contents/_CodeSignature/seal.sig"); },
       "the bundle is not sealed"},
      {"another key", [](const fs::path&) {}, "the seal's signature is invalid", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "copy.app");
    // copy_symlinks keeps link.txt a link; without it the copy would hold a regular file, and the
    // retargeting case would not start from a link.
    fs::copy(bundle(), dir / "copy.app", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    ASSERT_EQ(BundleSeal::seal(dir / "copy.app", keys.privatePem, "SIGNER-1"), std::nullopt);
    c.tamper(dir / "copy.app");
    const auto& key = c.otherKey ? otherKeys.publicPem : keys.publicPem;
    EXPECT_EQ(verifyText(BundleSeal::verify(dir / "copy.app", key)), c.expected);
    // The program gives the same answer.
    const auto run = runTool({"verify", "--public-key", (dir / (c.otherKey ? "other.pem" : "public.pem")).string(),
                              "--signer", "SIGNER-1", (dir / "copy.app").string()});
    const bool valid = c.expected == "sealed by SIGNER-1";
    EXPECT_EQ(run.status, valid ? 0 : 1) << run.output;
    if (!valid) {
      // The program may print more around the text, so it is searched for and not compared as a
      // whole.
      EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    }
  }
}

TEST_F(BundleSealTest, RefusesToSealALinkThatLeavesTheBundleAndFailsClosedWithoutAKey) {
  fs::create_symlink("../../../outside", bundle() / "Contents/Resources/escape");
  EXPECT_EQ(BundleSeal::seal(bundle(), keys.privatePem, "S"), "a link leaves the bundle: Contents/Resources/escape");
  fs::remove(bundle() / "Contents/Resources/escape");
  // Sealing works once the link is removed, so the link was the one obstacle.
  ASSERT_EQ(BundleSeal::seal(bundle(), keys.privatePem, "S"), std::nullopt);
  // A missing key and a framed but unusable one must both end in a failure, not in an unchecked
  // success.
  EXPECT_EQ(verifyText(BundleSeal::verify(bundle(), "")), "no usable public key");
  EXPECT_EQ(verifyText(BundleSeal::verify(bundle(), "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n")),
            "no usable public key");
  // Sealing needs the private key. The wording of this failure is left open.
  EXPECT_NE(BundleSeal::seal(bundle(), keys.publicPem, "S"), std::nullopt);
}

TEST_F(BundleSealTest, TheProgramSignsAndVerifiesOnlyForExactlyThatSigner) {
  const auto signRun = runTool({"sign", "--key", (dir / "private.pem").string(), "--signer", "SIGNER-1",
                                bundle().string()});
  ASSERT_EQ(signRun.status, 0) << signRun.output;
  // Sealed by the program and verified by the library, so both must agree on the format.
  EXPECT_EQ(verifyText(BundleSeal::verify(bundle(), keys.publicPem)), "sealed by SIGNER-1");
  const auto good = runTool({"verify", "--public-key", (dir / "public.pem").string(), "--signer", "SIGNER-1",
                             bundle().string()});
  EXPECT_EQ(good.status, 0) << good.output;
  // "SIGNER" is the beginning of the sealed "SIGNER-1", so a comparison by prefix would wrongly
  // accept it.
  const auto otherSigner = runTool({"verify", "--public-key", (dir / "public.pem").string(), "--signer", "SIGNER",
                                    bundle().string()});
  EXPECT_EQ(otherSigner.status, 1);
  EXPECT_NE(otherSigner.output.find("unexpected signer identifier"), std::string::npos) << otherSigner.output;
  // Missing options and missing arguments must give a failing status, so that a script with a
  // wrong call does not take the bundle for valid.
  EXPECT_EQ(runTool({"verify", bundle().string()}).status, 1);
  EXPECT_EQ(runTool({}).status, 1);
}

// One rule for links in the seal and in the unpacker: a bundle whose seal
// verifies always unpacks, and a link the unpacker refuses never verifies.
TEST_F(BundleSealTest, TheSealAndTheUnpackerAcceptAndRefuseTheSameLinks) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links;  // path in the bundle -> target
    bool accepted;
  };
  // In the third case the text alone misleads. Read as text, Contents/B/../.. is the bundle
  // itself. But B leads to the bundle folder, so the two steps up from there end outside it. The
  // links have to be followed to see this.
  const std::vector<Case> cases = {
      {"inside", {{"Contents/Resources/inside.txt", "strings.txt"}}, true},
      {"leaving directly", {{"Contents/Resources/out", "../../../outside"}}, false},
      {"leaving through another link", {{"Contents/B", ".."}, {"Contents/A", "B/../.."}}, false},
      {"an absolute target", {{"Contents/Resources/abs", "/etc/passwd"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path copy = dir / "links" / "Linked.app";
    // Removes the archive and the unpacked tree of the previous case along with the copy.
    fs::remove_all(dir / "links");
    fs::create_directories(copy.parent_path());
    fs::copy(bundle(), copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const auto& [path, target] : c.links) fs::create_symlink(target, copy / path);

    const bool sealed = !BundleSeal::seal(copy, keys.privatePem, "SIGNER-1").has_value();
    const fs::path archive = dir / "links" / "bundle.tar.gz";
    // Packed even when sealing was refused, so that the unpacker judges the links by itself.
    test::writeArchive(archive, test::ArchiveKind::tar, test::membersOf(copy, "Linked.app"));
    fs::create_directories(dir / "links" / "unpacked");
    // An empty result means success. Modes are kept because the seal covers them: with other modes
    // the verification below would report the files as changed.
    const bool unpacked = !ArchiveExtractor::extract(archive, dir / "links" / "unpacked",
                                                     {.formats = {ArchiveExtractor::Format::tar},
                                                      .maxUnpackedBytes = 1 << 20,
                                                      .permissions = ArchiveExtractor::Permissions::keep,
                                                      .vet = nullptr})
                                 .has_value();
    EXPECT_EQ(sealed, c.accepted);
    EXPECT_EQ(unpacked, c.accepted);
    if (sealed) {
      // What was sealed verifies once unpacked.
      EXPECT_EQ(verifyText(BundleSeal::verify(dir / "links" / "unpacked" / "Linked.app", keys.publicPem)),
                "sealed by SIGNER-1");
    }
  }
}

}  // namespace
}  // namespace mivela
