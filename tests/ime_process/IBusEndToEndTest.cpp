// The input-method program under a real IBus daemon in a private D-Bus
// session (no panel, private folders): `--install` writes the component
// that the daemon's own reader lists, `--activate` switches the daemon to
// the engine, and applications made with libibus type through it: preedit
// while composing, commit-text on the choice, Escape, the surrounding
// text, and input contexts that type at the same time without receiving
// each other's text. A daemon that cannot be started fails the tests.

#include <ibus.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "ime/Subprocess.h"
#include "mivela/core/DarwinNotificationHelper.h"
#include "mivela/core/InputMode.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/core/TranslationConfigStorage.h"
#include "mivela/ime/SettingsBroadcastRelay.h"
#include "mivela/platform/DistributedNotificationCenter.h"
#include "mivela/platform/PropertyValue.h"
#include "mivela/platform/UserDefaults.h"
#include "support/BuildLocations.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using test::Subprocess;

const fs::path kImeBundle = fs::path(MIVELA_BUILD_BUNDLE) / "Contents/Library/Input Methods/MivelaKeyboardMacOs.app";
const fs::path kProgram = kImeBundle / "Contents/MacOS/MivelaKeyboardMacOs";
constexpr const char* kEngine = "com.mivela.inputmethod.macos.plugin.Hans";
constexpr int kWaitMs = 30000;

// Iterates this thread's GLib main context (where libibus delivers its
// signals) until `done` or the time is up.
bool pumpUntil(const std::function<bool()>& done, int ms = kWaitMs) {
  const gint64 end = g_get_monotonic_time() + gint64{ms} * 1000;
  while (!done() && g_get_monotonic_time() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return done();
}

// One input context of an application, with what it received.
struct Context {
  IBusInputContext* ic = nullptr;
  std::string commits;
  std::string preedit;
  guint preeditCursor = 0;
  int underlines = 0;
  int preeditUpdates = 0;
  // IBus's lookup table as the desktop's panel would draw it.
  std::vector<std::string> table;
  std::vector<std::string> labels;
  int tableCursor = -1;
  bool tableVisible = false;
  int tableUpdates = 0;
  // IBus's auxiliary text, drawn by the desktop's panel with the table.
  std::string auxiliary;
  bool auxiliaryVisible = false;
  // The engine's properties: key, then label ("" for a separator).
  std::vector<std::pair<std::string, std::string>> properties;

  ~Context() {
    if (ic) {
      ibus_proxy_destroy(IBUS_PROXY(ic));
      g_object_unref(ic);
    }
  }

  // Press and release; 1 handled, 0 not, -1 no answer.
  int key(guint keyval, guint state = 0) {
    int handled = -2;
    ibus_input_context_process_key_event_async(
        ic, keyval, 0, state, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          const gboolean used =
              ibus_input_context_process_key_event_async_finish(IBUS_INPUT_CONTEXT(source), result, &error);
          *static_cast<int*>(data) = error ? -1 : used;
          if (error) g_error_free(error);
        },
        &handled);
    ibus_input_context_process_key_event_async(ic, keyval, 0, state | IBUS_RELEASE_MASK, -1, nullptr, nullptr,
                                               nullptr);
    pumpUntil([&] { return handled != -2; });
    return handled;
  }
  // The answers of the letters' keys, "1" for each handled one. Before a
  // space the composition settles (its preedit unchanged for a moment), as
  // a person sees the candidates before choosing.
  std::string type(const std::string& letters) {
    std::string answers;
    for (const char c : letters) {
      if (c == ' ') settle();
      answers += std::to_string(key(c == ' ' ? IBUS_KEY_space : guint(c)));
    }
    return answers;
  }
  void settle() {
    int seen = -1;
    gint64 changed = g_get_monotonic_time();
    pumpUntil([&] {
      if (preeditUpdates != seen) {
        seen = preeditUpdates;
        changed = g_get_monotonic_time();
      }
      return g_get_monotonic_time() - changed > 300 * 1000;
    });
  }
};

// One private daemon (and the program it starts) for the tests of a
// process: libibus keeps one bus connection per process.
class IBusEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir();
    fs::create_directories(*dir_ / "home");
    fs::create_directories(*dir_ / "run");
    ::chmod((*dir_ / "run").c_str(), 0700);
    fs::create_directories(*dir_ / "bin");
    std::ofstream(*dir_ / "bin" / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (*dir_ / "opened").string()
                                               << "'\n";
    fs::permissions(*dir_ / "bin" / "xdg-open", fs::perms::owner_all);
    // The desktop's handler query, which knows the settings application.
    std::ofstream(*dir_ / "bin" / "xdg-mime") << "#!/bin/sh\necho mivelakeyboard.desktop\n";
    fs::permissions(*dir_ / "bin" / "xdg-mime", fs::perms::owner_all);
    // libibus in this process finds the private daemon through these.
    for (const auto& [name, value] : environment()) ::setenv(name.c_str(), value.c_str(), 1);
    ::unsetenv("IBUS_ADDRESS");

    installed_ = new std::pair<int, std::string>(run({kProgram.string(), "--install"}));
    // The daemon's bus goes when this process goes, even when it crashes
    // (the daemon ends with its parent, the program with the daemon).
    const std::string command = "(while kill -0 " + std::to_string(::getpid()) +
                                " 2>/dev/null && kill -0 $$ 2>/dev/null; do sleep 1; done; kill $$ 2>/dev/null) & "
                                "exec /usr/bin/dbus-run-session -- /usr/bin/ibus-daemon --panel=disable "
                                "--emoji-extension=disable --config=disable --cache=none --verbose >'" +
                                (*dir_ / "daemon.log").string() + "' 2>&1";
    daemon_ = new Subprocess(std::vector<std::string>{"/bin/sh", "-c", command}, environment());
    ibus_init();
    bus_ = ibus_bus_new();
    pumpUntil([&] { return ibus_bus_is_connected(bus_); }, 10000);
  }
  static void TearDownTestSuite() {
    if (bus_) g_object_unref(bus_);
    run({"ibus", "exit"});
    if (!daemon_->waitForExit(std::chrono::seconds(10))) ADD_FAILURE() << "the daemon did not end";
    delete daemon_;
    delete installed_;
    delete dir_;
  }

  void SetUp() override {
    ASSERT_EQ(installed_->first, 0) << installed_->second;
    ASSERT_TRUE(ibus_bus_is_connected(bus_)) << "the IBus daemon must start\n" << daemonLog();
  }

  static fs::path componentFolder() { return *dir_ / "data" / "ibus" / "component"; }

  static std::map<std::string, std::string> environment() {
    return {{"HOME", (*dir_ / "home").string()},
            {"XDG_RUNTIME_DIR", (*dir_ / "run").string()},
            {"XDG_DATA_HOME", (*dir_ / "data").string()},
            {"XDG_CONFIG_HOME", (*dir_ / "config").string()},
            {"XDG_CACHE_HOME", (*dir_ / "cache").string()},
            {"MIVELA_GROUP_CONTAINER", (*dir_ / "group").string()},
            {"IBUS_ADDRESS_FILE", (*dir_ / "ibus-address").string()},
            {"IBUS_COMPONENT_PATH", componentFolder().string()},
            {"GSETTINGS_BACKEND", "keyfile"},
            {"QT_QPA_PLATFORM", "offscreen"},
            // A Wayland session's name (Qt draws offscreen): the desktop's
            // panel draws the candidates. Empty: an X11 session.
            {"WAYLAND_DISPLAY", wayland_ ? "wayland-mivela-test" : ""},
            // The desktop's opener, which notes the addresses it is given.
            {"PATH", (*dir_ / "bin").string() + ":/usr/local/bin:/usr/bin:/bin"},
            // ibus prints the engines' names in the locale's encoding: a
            // UTF-8 locale of its own, whatever the caller's (none at all
            // in a bare root or under `env -i`).
            {"LC_ALL", "C.UTF-8"},
            {"LANGUAGE", "zh_CN"}};
  }

  // Runs a command to its end; its exit code and output.
  static std::pair<int, std::string> run(std::vector<std::string> command) {
    if (command.front().front() != '/') command.front() = "/usr/bin/" + command.front();
    Subprocess process(command, environment());
    std::string output;
    while (auto line = process.readLine(std::chrono::seconds(30))) output += *line + "\n";
    const auto exit = process.waitForExit(std::chrono::seconds(30));
    return {exit && !exit->signalled ? exit->code : -1, output};
  }

  // The addresses the desktop's opener was given, one a line.
  static std::string opened() {
    std::ostringstream text;
    text << std::ifstream(*dir_ / "opened").rdbuf();
    return text.str();
  }

  static std::string daemonLog() {
    std::ostringstream text;
    text << std::ifstream(*dir_ / "daemon.log").rdbuf();
    return text.str();
  }

  std::unique_ptr<Context> makeContext(const char* name, bool focusCapability = true) {
    auto context = std::make_unique<Context>();
    context->ic = ibus_bus_create_input_context(bus_, name);
    if (!context->ic) {
      ADD_FAILURE() << "no input context";
      return context;
    }
    g_signal_connect(context->ic, "commit-text", G_CALLBACK(+[](IBusInputContext*, IBusText* text, gpointer data) {
                       static_cast<Context*>(data)->commits += ibus_text_get_text(text);
                     }),
                     context.get());
    g_signal_connect(context->ic, "update-preedit-text",
                     G_CALLBACK(+[](IBusInputContext*, IBusText* text, guint cursor, gboolean visible, gpointer data) {
                       auto* self = static_cast<Context*>(data);
                       self->preedit = visible ? ibus_text_get_text(text) : "";
                       self->preeditCursor = cursor;
                       self->underlines = 0;
                       IBusAttrList* list = ibus_text_get_attributes(text);
                       for (guint i = 0; list && ibus_attr_list_get(list, i); ++i) {
                         self->underlines += ibus_attr_list_get(list, i)->type == IBUS_ATTR_TYPE_UNDERLINE;
                       }
                       ++self->preeditUpdates;
                     }),
                     context.get());
    g_signal_connect(context->ic, "update-lookup-table",
                     G_CALLBACK(+[](IBusInputContext*, IBusLookupTable* table, gboolean visible, gpointer data) {
                       auto* self = static_cast<Context*>(data);
                       self->table.clear();
                       self->labels.clear();
                       for (guint i = 0; i < ibus_lookup_table_get_number_of_candidates(table); ++i) {
                         self->table.push_back(ibus_text_get_text(ibus_lookup_table_get_candidate(table, i)));
                         IBusText* label = ibus_lookup_table_get_label(table, i);
                         self->labels.push_back(label ? ibus_text_get_text(label) : "");
                       }
                       self->tableCursor = ibus_lookup_table_is_cursor_visible(table)
                                               ? static_cast<int>(ibus_lookup_table_get_cursor_pos(table))
                                               : -1;
                       self->tableVisible = visible;
                       ++self->tableUpdates;
                     }),
                     context.get());
    g_signal_connect(context->ic, "hide-lookup-table", G_CALLBACK(+[](IBusInputContext*, gpointer data) {
                       static_cast<Context*>(data)->tableVisible = false;
                     }),
                     context.get());
    g_signal_connect(context->ic, "update-auxiliary-text",
                     G_CALLBACK(+[](IBusInputContext*, IBusText* text, gboolean visible, gpointer data) {
                       auto* self = static_cast<Context*>(data);
                       self->auxiliary = ibus_text_get_text(text);
                       self->auxiliaryVisible = visible;
                     }),
                     context.get());
    g_signal_connect(context->ic, "hide-auxiliary-text", G_CALLBACK(+[](IBusInputContext*, gpointer data) {
                       static_cast<Context*>(data)->auxiliaryVisible = false;
                     }),
                     context.get());
    g_signal_connect(context->ic, "register-properties",
                     G_CALLBACK(+[](IBusInputContext*, IBusPropList* list, gpointer data) {
                       auto* self = static_cast<Context*>(data);
                       self->properties.clear();
                       for (guint i = 0; IBusProperty* property = ibus_prop_list_get(list, i); ++i) {
                         IBusText* label = ibus_property_get_label(property);
                         self->properties.emplace_back(ibus_property_get_key(property),
                                                       label ? ibus_text_get_text(label) : "");
                       }
                     }),
                     context.get());
    // The lookup table and the auxiliary text come to the test instead of
    // the desktop's panel.
    ibus_input_context_set_capabilities(context->ic, IBUS_CAP_PREEDIT_TEXT | IBUS_CAP_SURROUNDING_TEXT |
                                                         IBUS_CAP_LOOKUP_TABLE | IBUS_CAP_AUXILIARY_TEXT |
                                                         IBUS_CAP_PROPERTY | (focusCapability ? IBUS_CAP_FOCUS : 0));
    return context;
  }

  // Selects the engine the way that reports its failure: the library's own
  // call forgets the daemon's answer. The daemon starts the program from
  // its component file first.
  bool setEngine(Context& context) {
    if (!context.ic) return false;
    GError* error = nullptr;
    GVariant* reply = g_dbus_proxy_call_sync(G_DBUS_PROXY(context.ic), "SetEngine", g_variant_new("(s)", kEngine),
                                             G_DBUS_CALL_FLAGS_NONE, kWaitMs, nullptr, &error);
    if (reply) {
      g_variant_unref(reply);
      return true;
    }
    ADD_FAILURE() << "SetEngine: " << error->message << "\n" << daemonLog();
    g_error_free(error);
    return false;
  }

  static int settingsReloads() {
    const std::string log = daemonLog();
    int count = 0;
    for (auto at = log.find(SettingsBroadcastRelay::kReloadedLine); at != std::string::npos;
         at = log.find(SettingsBroadcastRelay::kReloadedLine, at + 1)) {
      ++count;
    }
    return count;
  }
  // Changes the shared settings as the host application does (the suite,
  // then the announcement) and waits until the input method has read them.
  static bool changeSettings(const std::function<void(UserDefaults&)>& change) {
    const auto defaults =
        UserDefaults::open(*dir_ / "group" / "Library" / "Preferences" / "group.com.mivela.keyboard.sqlite");
    const auto folder = DistributedNotificationCenter::defaultFolder();
    if (!defaults || !folder) return false;
    change(*defaults);
    defaults->synchronize();
    const int before = settingsReloads();
    DistributedNotificationCenter(*folder).post(DarwinNotificationHelper::kSettingsChanged);
    return pumpUntil([&] { return settingsReloads() > before; });
  }

  // The object path of the newest engine the program made (each context
  // of a test, and of the tests before it in this process, has its own).
  static std::string newestEnginePath() {
    constexpr const char* kEngines = "/org/freedesktop/IBus/Engine/Mivela";
    GVariant* reply = g_dbus_connection_call_sync(
        ibus_bus_get_connection(bus_), "com.mivela.inputmethod.macos.plugin", kEngines,
        "org.freedesktop.DBus.Introspectable", "Introspect", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
        kWaitMs, nullptr, nullptr);
    unsigned newest = 1;
    if (reply) {
      const gchar* xml = nullptr;
      g_variant_get(reply, "(&s)", &xml);
      std::string_view rest(xml ? xml : "");
      for (auto at = rest.find("<node name=\""); at != std::string_view::npos; at = rest.find("<node name=\"", at + 1)) {
        newest = std::max(newest, static_cast<unsigned>(std::strtoul(rest.data() + at + 12, nullptr, 10)));
      }
      g_variant_unref(reply);
    }
    return std::string(kEngines) + "/" + std::to_string(newest);
  }

  // Calls a method of the newest engine as the desktop's panel does.
  static bool engineCall(const char* method, GVariant* parameters = nullptr) {
    GError* error = nullptr;
    const std::string path = newestEnginePath();
    GVariant* reply = g_dbus_connection_call_sync(ibus_bus_get_connection(bus_), "com.mivela.inputmethod.macos.plugin",
                                                  path.c_str(), "org.freedesktop.IBus.Engine",
                                                  method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, kWaitMs, nullptr,
                                                  &error);
    if (reply) {
      g_variant_unref(reply);
      return true;
    }
    ADD_FAILURE() << method << ": " << error->message;
    g_error_free(error);
    return false;
  }

  static test::TempDir* dir_;
  static std::pair<int, std::string>* installed_;
  static Subprocess* daemon_;
  static IBusBus* bus_;
  static bool wayland_;
};

test::TempDir* IBusEndToEndTest::dir_ = nullptr;
std::pair<int, std::string>* IBusEndToEndTest::installed_ = nullptr;
Subprocess* IBusEndToEndTest::daemon_ = nullptr;
IBusBus* IBusEndToEndTest::bus_ = nullptr;
// libibus keeps one connection per process: the X11 session's tests are a
// program of their own, built from this file.
#ifdef MIVELA_IBUS_X11_SESSION
bool IBusEndToEndTest::wayland_ = false;
#else
bool IBusEndToEndTest::wayland_ = true;
#endif

#ifndef MIVELA_IBUS_X11_SESSION

TEST_F(IBusEndToEndTest, InstallWritesAComponentThatIBusListsAndActivateSelectsIt) {
  ASSERT_TRUE(fs::exists(componentFolder() / "com.mivela.inputmethod.macos.plugin.xml"));
  const auto [listed, engines] = run({"ibus", "list-engine"});
  EXPECT_EQ(listed, 0);
  EXPECT_NE(engines.find(kEngine), std::string::npos) << engines << daemonLog();
  EXPECT_NE(engines.find("Mivela 拼音"), std::string::npos) << engines;

  const auto [activated, output] = run({kProgram.string(), "--activate"});
  EXPECT_EQ(activated, 0) << output;
  const auto [asked, current] = run({"ibus", "engine"});
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(current, std::string(kEngine) + "\n") << daemonLog();
}

TEST_F(IBusEndToEndTest, AnApplicationTypesChineseThroughTheEngine) {
  auto a = makeContext("test-A");
  ibus_input_context_focus_in(a->ic);
  ASSERT_TRUE(setEngine(*a));

  // The letters become the preedit, underlined, the caret at its end; space
  // commits the choice and clears it.
  EXPECT_EQ(a->type("nihao"), "11111");
  ASSERT_TRUE(pumpUntil([&] { return a->preedit.find("ni") == 0; })) << a->preedit;
  EXPECT_GE(a->underlines, 1);
  EXPECT_EQ(a->preeditCursor, g_utf8_strlen(a->preedit.c_str(), -1));
  EXPECT_EQ(a->commits, "") << "nothing is committed while composing";
  a->settle();
  EXPECT_EQ(a->key(IBUS_KEY_space), 1);
  ASSERT_TRUE(pumpUntil([&] { return !a->commits.empty() && a->preedit.empty(); })) << a->commits;
  EXPECT_EQ(a->commits, "你好");

  // Escape drops the composition: the preedit goes, nothing is committed.
  a->commits.clear();
  EXPECT_EQ(a->type("zhong"), "11111");
  ASSERT_TRUE(pumpUntil([&] { return !a->preedit.empty(); }));
  EXPECT_EQ(a->key(IBUS_KEY_Escape), 1);
  ASSERT_TRUE(pumpUntil([&] { return a->preedit.empty(); })) << a->preedit;
  EXPECT_EQ(a->key(IBUS_KEY_Escape), 0) << "nothing left to cancel: the application gets Escape";
  EXPECT_EQ(a->commits, "");

  // Keys the engine does not take reach the application.
  EXPECT_EQ(a->key(IBUS_KEY_Return), 0);
  EXPECT_EQ(a->key('c', IBUS_CONTROL_MASK), 0);
}

TEST_F(IBusEndToEndTest, TheSurroundingTextDecidesThePunctuation) {
  auto a = makeContext("test-A");
  ibus_input_context_focus_in(a->ic);
  ASSERT_TRUE(setEngine(*a));

  // An application that gives no text around the caret: Chinese context.
  EXPECT_EQ(a->key(IBUS_KEY_comma), 1);
  ASSERT_TRUE(pumpUntil([&] { return !a->commits.empty(); }));
  EXPECT_EQ(a->commits, "，");

  // After an ASCII letter the comma stays ASCII.
  a->commits.clear();
  ibus_input_context_set_surrounding_text(a->ic, ibus_text_new_from_string("abc"), 3, 3);
  EXPECT_EQ(a->key(IBUS_KEY_comma), 1);
  ASSERT_TRUE(pumpUntil([&] { return !a->commits.empty(); }));
  EXPECT_EQ(a->commits, ",");
}

TEST_F(IBusEndToEndTest, ContextsTypingAtTheSameTimeReceiveNothingOfEachOther) {
  // Applications with focus share IBus's one engine, which follows the focus.
  auto a = makeContext("test-A");
  auto b = makeContext("test-B");
  ibus_input_context_focus_in(a->ic);
  ASSERT_TRUE(setEngine(*a));
  EXPECT_EQ(a->type("ni"), "11");
  ASSERT_TRUE(pumpUntil([&] { return !a->preedit.empty(); }));
  ibus_input_context_focus_in(b->ic);
  EXPECT_EQ(b->type("zhongguo "), "111111111");
  ASSERT_TRUE(pumpUntil([&] { return !b->commits.empty(); })) << daemonLog();
  EXPECT_EQ(b->commits, "中国");
  EXPECT_EQ(b->preedit, "");
  EXPECT_EQ(a->commits, "") << "A's composition goes nowhere else";

  // A types again (IBus gives it the focus back) and gets only its own.
  EXPECT_EQ(a->type("nihao "), "111111");
  ASSERT_TRUE(pumpUntil([&] { return !a->commits.empty(); }));
  EXPECT_EQ(a->commits, "你好");
  EXPECT_EQ(b->commits, "中国");

  // Contexts without focus tracking get an engine each; only the one
  // focused last is bound to the composition, the other's keys go back to
  // its application.
  auto c = makeContext("test-C", /*focusCapability=*/false);
  auto d = makeContext("test-D", /*focusCapability=*/false);
  ibus_input_context_focus_in(c->ic);
  ASSERT_TRUE(setEngine(*c));
  ibus_input_context_focus_in(d->ic);
  ASSERT_TRUE(setEngine(*d));
  EXPECT_EQ(d->type("ni"), "11");
  EXPECT_EQ(c->type("zh"), "00") << "C is not the bound context";
  EXPECT_EQ(d->type("hao "), "1111");
  ASSERT_TRUE(pumpUntil([&] { return !d->commits.empty(); })) << d->preedit << "\n" << daemonLog();
  EXPECT_EQ(d->commits, "你好");
  EXPECT_EQ(c->commits, "");
  EXPECT_EQ(c->preedit, "");
}

TEST_F(IBusEndToEndTest, ResetAndFocusLossCommitTheComposedText) {
  auto a = makeContext("test-A");
  ibus_input_context_focus_in(a->ic);
  ASSERT_TRUE(setEngine(*a));

  // A click in the text resets the context: the composition goes in as
  // typed, not as the preedit shows it.
  EXPECT_EQ(a->type("beijing"), "1111111");
  ASSERT_TRUE(pumpUntil([&] { return a->preedit.find("bei") == 0; })) << a->preedit;
  a->settle();
  ibus_input_context_reset(a->ic);
  ASSERT_TRUE(pumpUntil([&] { return !a->commits.empty() && a->preedit.empty(); })) << a->preedit;
  EXPECT_EQ(a->commits, "beijing");

  // Losing the focus settles it the same way.
  a->commits.clear();
  EXPECT_EQ(a->type("zhongguo"), "11111111");
  ASSERT_TRUE(pumpUntil([&] { return a->preedit.find("zhong") == 0; })) << a->preedit;
  a->settle();
  ibus_input_context_focus_out(a->ic);
  ASSERT_TRUE(pumpUntil([&] { return !a->commits.empty(); })) << daemonLog();
  EXPECT_EQ(a->commits, "zhongguo");
  EXPECT_EQ(a->preedit, "");

  // The focus comes back: nothing is left of the composition.
  a->commits.clear();
  ibus_input_context_focus_in(a->ic);
  EXPECT_EQ(a->type("nihao "), "111111");
  ASSERT_TRUE(pumpUntil([&] { return !a->commits.empty(); }));
  EXPECT_EQ(a->commits, "你好");
}

TEST_F(IBusEndToEndTest, TheMenuIsOfferedAsPropertiesAndItsSettingsItemOpensTheSettingsPage) {
  auto a = makeContext("test-A");
  ibus_input_context_focus_in(a->ic);
  ASSERT_TRUE(setEngine(*a));
  ASSERT_TRUE(pumpUntil([&] { return a->properties.size() == 3; })) << a->properties.size() << daemonLog();
  EXPECT_EQ(a->properties[0], (std::pair<std::string, std::string>{"openSettingsFromMenu:", "设置…"}));
  EXPECT_EQ(a->properties[1].second, "") << "a separator";
  EXPECT_EQ(a->properties[2], (std::pair<std::string, std::string>{"quitService", "退出 Mivela 输入法"}));

  ibus_input_context_property_activate(a->ic, "openSettingsFromMenu:", PROP_STATE_UNCHECKED);
  ASSERT_TRUE(pumpUntil([&] { return !opened().empty(); })) << daemonLog();
  EXPECT_EQ(opened(), "mivelakeyboard://settings\n");
  // Typing goes on as before.
  EXPECT_EQ(a->type("nihao "), "111111");
  ASSERT_TRUE(pumpUntil([&] { return !a->commits.empty(); }));
  EXPECT_EQ(a->commits, "你好");
}

TEST_F(IBusEndToEndTest, OnAWaylandSessionTheLookupTableCarriesThePageAndFollowsHighlightAndPaging) {
  auto a = makeContext("test-A");
  ibus_input_context_focus_in(a->ic);
  ASSERT_TRUE(setEngine(*a));
  // The application reports its caret; on Wayland the page goes to IBus all
  // the same.
  ibus_input_context_set_cursor_location(a->ic, 100, 200, 2, 18);
  EXPECT_EQ(a->type("nihao"), "11111");
  a->settle();
  ASSERT_TRUE(pumpUntil([&] { return a->tableVisible && !a->table.empty(); })) << daemonLog();
  EXPECT_EQ(a->table.front(), "你好");
  ASSERT_GE(a->table.size(), 2u);
  EXPECT_EQ(a->labels[0], "1");
  EXPECT_EQ(a->labels[1], "2");
  EXPECT_EQ(a->tableCursor, 0);
  const std::vector<std::string> firstPage = a->table;

  // The highlight and the pages move with the keys.
  EXPECT_EQ(a->key(IBUS_KEY_Right), 1);
  ASSERT_TRUE(pumpUntil([&] { return a->tableCursor == 1; })) << a->tableCursor;
  EXPECT_EQ(a->table, firstPage);
  EXPECT_EQ(a->key(IBUS_KEY_equal), 1);
  ASSERT_TRUE(pumpUntil([&] { return a->table != firstPage && !a->table.empty(); }));
  EXPECT_EQ(a->key(IBUS_KEY_minus), 1);
  ASSERT_TRUE(pumpUntil([&] { return a->table == firstPage; }));

  // The desktop's panel pages, moves and chooses through the engine.
  EXPECT_TRUE(engineCall("PageDown"));
  ASSERT_TRUE(pumpUntil([&] { return a->table != firstPage && !a->table.empty(); }));
  EXPECT_TRUE(engineCall("PageUp"));
  ASSERT_TRUE(pumpUntil([&] { return a->table == firstPage && a->tableCursor == 0; })) << a->tableCursor;
  EXPECT_TRUE(engineCall("CursorDown"));
  EXPECT_TRUE(engineCall("CursorDown"));
  ASSERT_TRUE(pumpUntil([&] { return a->tableCursor == 2; })) << a->tableCursor;
  EXPECT_TRUE(engineCall("CursorUp"));
  ASSERT_TRUE(pumpUntil([&] { return a->tableCursor == 1; })) << a->tableCursor;

  // The number of a candidate chooses it; the table goes with the
  // composition.
  EXPECT_EQ(a->key('2'), 1);
  ASSERT_TRUE(pumpUntil([&] { return !a->commits.empty() && !a->tableVisible; })) << a->commits;
  EXPECT_EQ(a->commits, firstPage[1]);

  // A click on a candidate of the desktop's panel chooses it.
  a->commits.clear();
  EXPECT_EQ(a->type("nihao"), "11111");
  a->settle();
  ASSERT_TRUE(pumpUntil([&] { return a->tableVisible && a->table.size() > 2; }));
  const std::string third = a->table[2];
  EXPECT_TRUE(engineCall("CandidateClicked", g_variant_new("(uuu)", 2u, 1u, 0u)));
  ASSERT_TRUE(pumpUntil([&] { return !a->commits.empty(); }));
  EXPECT_EQ(a->commits, third);
}

// Where the desktop draws the candidates, the translation the own panel
// shows under the highlighted one goes along as IBus's auxiliary text.
TEST_F(IBusEndToEndTest, OnTheLookupTablePathTheAuxiliaryTextCarriesTheHighlightedCandidatesTranslation) {
  // A cloud translation provider on loopback, whose translations say where
  // they come from; it is asked for the leading candidates that the lexicon
  // does not translate.
  std::mutex mutex;
  std::vector<std::string> asked;
  test::LoopbackServer provider;
  provider.server().Post("/translate", [&](const httplib::Request& request, httplib::Response& response) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    auto translations = nlohmann::json::array();
    if (body.is_object() && body.contains("q") && body["q"].is_array()) {
      std::lock_guard lock(mutex);
      for (const auto& text : body["q"]) {
        asked.push_back(text.get<std::string>());
        translations.push_back("loopback " + asked.back());
      }
    }
    response.set_content(nlohmann::json{{"translations", translations}}.dump(), "application/json");
  });
  provider.start();

  auto a = makeContext("test-A");
  ibus_input_context_focus_in(a->ic);
  ASSERT_TRUE(setEngine(*a));
  // The bilingual preview, translated by that provider, as the settings
  // application sets them; the settings before come back at the end.
  const std::string config = nlohmann::json{{"provider", "custom"},
                                            {"endpoint", provider.url("/translate")},
                                            {"isCustomAPIEnabled", true}}
                                 .dump();
  ASSERT_TRUE(changeSettings([&](UserDefaults& defaults) {
    defaults.set(KeyboardSettingsKeys::currentMode, PropertyValue(std::string(rawValue(InputMode::chinesePreview))));
    defaults.set(TranslationConfigStorage::kConfigKey, PropertyValue(PropertyValue::Data(config.begin(), config.end())));
  })) << daemonLog();
  struct Restore {
    ~Restore() {
      EXPECT_TRUE(changeSettings([](UserDefaults& defaults) {
        defaults.removeObject(KeyboardSettingsKeys::currentMode);
        defaults.removeObject(TranslationConfigStorage::kConfigKey);
      }));
    }
  } restore;
  ibus_input_context_set_cursor_location(a->ic, 100, 200, 2, 18);
  EXPECT_EQ(a->type("nihao"), "11111");
  a->settle();
  ASSERT_TRUE(pumpUntil([&] { return a->tableVisible && a->table.size() >= 3; })) << daemonLog();
  EXPECT_EQ(a->tableCursor, 0);
  const auto firstAsked = [&] {
    std::lock_guard lock(mutex);
    return asked.empty() ? std::string() : asked.front();
  };
  ASSERT_TRUE(pumpUntil([&] { return !firstAsked().empty(); })) << "the provider was never asked\n" << daemonLog();
  const auto at = std::find(a->table.begin(), a->table.end(), firstAsked()) - a->table.begin();
  ASSERT_LT(at, 3) << firstAsked() << " is none of the leading candidates";

  // The highlight moves to the candidate the provider translated: its
  // translation goes with the page.
  for (int moves = 0; moves < at; ++moves) EXPECT_EQ(a->key(IBUS_KEY_Right), 1);
  ASSERT_TRUE(pumpUntil([&] { return a->tableCursor == at; })) << a->tableCursor;
  ASSERT_TRUE(pumpUntil([&] { return a->auxiliaryVisible && a->auxiliary == "loopback " + firstAsked(); }))
      << a->auxiliary << "\n" << daemonLog();
  // It follows the highlight, and goes with the table.
  EXPECT_EQ(a->key(at == 0 ? IBUS_KEY_Right : IBUS_KEY_Left), 1);
  EXPECT_TRUE(pumpUntil([&] { return !a->auxiliaryVisible || a->auxiliary != "loopback " + firstAsked(); }))
      << a->auxiliary;
  EXPECT_EQ(a->key(IBUS_KEY_Escape), 1);
  ASSERT_TRUE(pumpUntil([&] { return !a->tableVisible && !a->auxiliaryVisible; })) << a->auxiliary;
}

#else

TEST_F(IBusEndToEndTest, OnX11TheLookupTableServesOnlyApplicationsThatGiveNoCaretRectangle) {
  auto a = makeContext("test-A");
  ibus_input_context_focus_in(a->ic);
  ASSERT_TRUE(setEngine(*a));
  // No caret rectangle: the desktop's panel draws the page.
  EXPECT_EQ(a->type("nihao"), "11111");
  a->settle();
  ASSERT_TRUE(pumpUntil([&] { return a->tableVisible && !a->table.empty(); })) << daemonLog();
  EXPECT_EQ(a->table.front(), "你好");
  EXPECT_EQ(a->key(IBUS_KEY_Escape), 1);
  ASSERT_TRUE(pumpUntil([&] { return !a->tableVisible; }));

  // The caret known, the input method's own panel stands at it.
  ibus_input_context_set_cursor_location(a->ic, 100, 200, 2, 18);
  const int updates = a->tableUpdates;
  EXPECT_EQ(a->type("nihao"), "11111");
  a->settle();
  EXPECT_FALSE(a->tableVisible);
  EXPECT_EQ(a->tableUpdates, updates);
  EXPECT_EQ(a->key(IBUS_KEY_space), 1);
  ASSERT_TRUE(pumpUntil([&] { return !a->commits.empty(); }));
  EXPECT_EQ(a->commits, "你好");
}

#endif

}  // namespace
}  // namespace mivela
