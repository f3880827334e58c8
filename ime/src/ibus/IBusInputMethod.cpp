// GLib and IBus come first: Qt's keywords clash with fields of GIO.
#include <ibus.h>

#include "mivela/ime/IBusInputMethod.h"

#include <memory>

#include "IBusEngineClient.h"
#include "IBusKeyMapping.h"
#include "mivela/ime/IMEControllerContext.h"
#include "mivela/ime/MivelaIMEController.h"
#include "mivela/engine/Direction.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/platform/InputMenu.h"
#include "mivela/platform/Log.h"

namespace mivela {
namespace {

const Logger& logger() {
  static const Logger log("IBusInputMethod");
  return log;
}

// What one engine instance that IBus created holds: its controller and the
// client of the focus it serves now.
struct EngineSession {
  // Not owned: it is the create-engine handler's data, and the State has to outlive the engines
  // that point to it.
  IBusInputMethod::State* owner = nullptr;
  std::shared_ptr<MivelaIMEController> controller;
  // Stays here, detached, after its focus ends; the next beginFocus replaces it.
  std::shared_ptr<IBusEngineClient> client;
  // Kept beside the client because each focus gets a new client, and IBus may have sent the
  // capabilities before it.
  guint capabilities = 0;
};

}  // namespace

// The IBus side of the input method: the connection, and the factory that stands only while a
// daemon is served. A non-null ibusFactory is what isServing reports.
struct IBusInputMethod::State {
  ControllerFactory factory;
  IBusInputMethodOptions options;
  IBusBus* bus = nullptr;
  IBusFactory* ibusFactory = nullptr;
  bool announcedWaiting = false;

  void serve();
  void stopServing();
};

}  // namespace mivela

// ---- The engine type ----

struct MivelaIBusEngine {
  // Has to be the first member: GObject casts between a pointer to this struct and one to its
  // parent.
  IBusEngine parent;
  // A raw pointer, since GObject allocates this struct and runs no C++ constructor or destructor
  // on it. createEngine fills it and destroyEngine deletes it.
  mivela::EngineSession* session;
};
struct MivelaIBusEngineClass {
  IBusEngineClass parent;
};

// Defines the type function and mivela_ibus_engine_parent_class, and expects the init and
// class_init functions found further down.
G_DEFINE_TYPE(MivelaIBusEngine, mivela_ibus_engine, IBUS_TYPE_ENGINE)

namespace mivela {
namespace {

// Null from init until createEngine has set it, and again once destroyEngine has begun, so the
// handlers check it.
EngineSession* sessionOf(IBusEngine* engine) { return reinterpret_cast<MivelaIBusEngine*>(engine)->session; }

// Ends the focus the session serves: the client takes nothing more (IBus
// has committed the preedit, the composition's text, or dropped it; by now
// it may have moved the engine on to another context), then the
// controller lets the composition go.
void endFocus(EngineSession& session) {
  // Focus-out, disable, destroy and a new focus can follow one another; only the first of them
  // finds the client attached and ends the focus.
  if (!session.client || !session.client->isAttached()) return;
  // Holds the client through the controller's call, whatever happens to the session's own pointer
  // meanwhile.
  const auto client = session.client;
  client->detach();
  if (session.controller) session.controller->deactivateServer(client);
}

// The controller's menu as IBus properties: each item under its action's
// name, separators as such. Desktops show them in the input-method menu.
void registerMenu(IBusEngine* engine, EngineSession& session) {
  IBusPropList* list = ibus_prop_list_new();
  // Takes over the floating reference, so the list lives through the registration and is released
  // by the unref at the end.
  g_object_ref_sink(list);
  guint separators = 0;
  for (const InputMenuItem& item : session.controller->menu()) {
    if (item.isSeparator) {
      // Gives each separator its own key, "separator-1", "separator-2" and so on, for IBus tells
      // properties apart by key.
      const std::string key = "separator-" + std::to_string(++separators);
      ibus_prop_list_append(list, ibus_property_new(key.c_str(), PROP_TYPE_SEPARATOR, nullptr, nullptr, nullptr, TRUE,
                                                    TRUE, PROP_STATE_UNCHECKED, nullptr));
      continue;
    }
    // The action's name is the key that comes back in propertyActivate, which looks the item up by
    // it.
    ibus_prop_list_append(list, ibus_property_new(item.action.c_str(), PROP_TYPE_NORMAL,
                                                  ibus_text_new_from_string(item.title.c_str()), nullptr,
                                                  ibus_text_new_from_string(item.title.c_str()), TRUE, TRUE,
                                                  PROP_STATE_UNCHECKED, nullptr));
  }
  ibus_engine_register_properties(engine, list);
  g_object_unref(list);
}

void beginFocus(IBusEngine* engine, const char* clientName) {
  EngineSession* session = sessionOf(engine);
  if (!session) return;
  // A focus may begin without the end of the last one having been told. Ending it here lets the
  // controller deactivate the old client before it sees the new one.
  endFocus(*session);
  // The client's callbacks hold the controller weakly, so a client kept somewhere does not keep
  // its controller alive. When it has gone, the composition reads as empty and the bar as
  // horizontal.
  std::weak_ptr<MivelaIMEController> controller = session->controller;
  session->client = std::make_shared<IBusEngineClient>(
      engine, clientName ? clientName : "", session->owner->options.toPlatformRect,
      [controller] {
        const auto self = controller.lock();
        return self ? self->context().viewModel().composedText() : std::string();
      },
      IBusEngineClient::LookupTableOptions{.always = session->owner->options.waylandSession, .vertical = [controller] {
                                             const auto self = controller.lock();
                                             return self && self->context().viewModel().barOrientation() ==
                                                                CandidateBarOrientation::vertical;
                                           }});
  // The new client starts with capabilities of 0 and would give no surrounding text until IBus
  // sent them again.
  session->client->setCapabilities(session->capabilities);
  if (session->controller) {
    // The controller is activated before its menu is read, so the menu registered is that of the
    // active controller.
    session->controller->activateServer(session->client);
    registerMenu(engine, *session);
  }
  // Ask the application for its text around the caret from now on.
  ibus_engine_get_surrounding_text(engine, nullptr, nullptr, nullptr);
}

// FALSE leaves the key to the application and TRUE consumes it. Each test that fails along the
// way, from a missing session to an unmapped key, lets the key through.
gboolean processKeyEvent(IBusEngine* engine, guint keyval, guint keycode, guint state) {
  EngineSession* session = sessionOf(engine);
  if (!session || !session->controller || !session->client || !session->client->isAttached()) return FALSE;
  const auto event = IBusKeyMapping::keyEvent(keyval, keycode, state);
  if (!event) return FALSE;
  // Only the focus bound to the shared composition takes keys.
  const auto& controller = session->controller;
  if (controller->context().currentController() != controller) return FALSE;
  // Kinds of event that the controller does not list go straight to the application.
  if (!(controller->recognizedEvents() & event->maskBit())) return FALSE;
  return controller->handleEvent(*event, session->client) ? TRUE : FALSE;
}

void focusInId(IBusEngine* engine, const gchar* /*objectPath*/, const gchar* client) { beginFocus(engine, client); }
// The variant without an id carries no client name, so the client is made with an empty one and
// bundleIdentifier gives nothing.
void focusIn(IBusEngine* engine) { beginFocus(engine, nullptr); }
void focusOutId(IBusEngine* engine, const gchar* /*objectPath*/) {
  if (EngineSession* session = sessionOf(engine)) endFocus(*session);
}
void focusOut(IBusEngine* engine) { focusOutId(engine, nullptr); }
// A disabled engine also loses its focus; if a focus-out came first, endFocus finds the client
// detached and does nothing.
void disable(IBusEngine* engine) { focusOutId(engine, nullptr); }

// The session's controller while it is the one bound to the composition
// and its focus is on.
MivelaIMEController* boundController(EngineSession* session) {
  // The guard for the panel's commands: an engine that has lost its focus or the shared
  // composition ignores paging and clicks. The session owns the controller, so use the pointer
  // within the handler and do not store it.
  if (!session || !session->controller || !session->client || !session->client->isAttached()) return nullptr;
  const auto& controller = session->controller;
  return controller->context().currentController() == controller ? controller.get() : nullptr;
}

void reset(IBusEngine* engine) {
  EngineSession* session = sessionOf(engine);
  if (!session || !session->controller || !session->client || !session->client->isAttached()) return;
  // IBus (or the application's module) has committed the preedit, which is
  // the composition's text; the controller only lets the composition go,
  // writing nothing.
  const auto client = session->client;
  // With the length at 0, markedRange reports no marked text and hidePreedit has nothing to clear.
  client->forgetPreedit();
  // Committing makes the controller write to its client. Unmuted, the text would reach the
  // application a second time, after IBus's own commit. The mute ends right after the call, so it
  // covers only what is written before commitComposition returns.
  client->setMuted(true);
  session->controller->commitComposition(client);
  client->setMuted(false);
}

void propertyActivate(IBusEngine* engine, const gchar* name, guint /*state*/) {
  EngineSession* session = sessionOf(engine);
  if (!session || !session->controller || !name) return;
  // The menu's own actions, as the socket's clients choose them.
  for (const InputMenuItem& item : session->controller->menu()) {
    if (!item.isSeparator && item.action == name && item.perform) {
      // Leaves right after the action and does not go on through the menu, which the action may
      // have changed.
      item.perform();
      return;
    }
  }
  logger().notice(std::string("no menu item ") + name);
}

// The desktop's panel pages and chooses through the lookup table.
void pageUpTable(IBusEngine* engine) {
  if (MivelaIMEController* controller = boundController(sessionOf(engine))) controller->pageUp();
}
void pageDownTable(IBusEngine* engine) {
  if (MivelaIMEController* controller = boundController(sessionOf(engine))) controller->pageDown();
}
// The previous or next candidate: the arrow key that moves there in the
// bar's orientation.
void moveTableCursor(IBusEngine* engine, bool forward) {
  MivelaIMEController* controller = boundController(sessionOf(engine));
  if (!controller) return;
  const bool vertical = controller->context().viewModel().barOrientation() == CandidateBarOrientation::vertical;
  controller->moveHighlight(vertical ? (forward ? Direction::down : Direction::up)
                                     : (forward ? Direction::right : Direction::left));
}
void cursorUpTable(IBusEngine* engine) { moveTableCursor(engine, false); }
void cursorDownTable(IBusEngine* engine) { moveTableCursor(engine, true); }
// Button and modifiers are ignored, so any click on a candidate chooses it, as long as this
// engine's controller is the bound one.
void candidateClicked(IBusEngine* engine, guint index, guint /*button*/, guint /*state*/) {
  if (MivelaIMEController* controller = boundController(sessionOf(engine))) {
    controller->selectCandidateByNumber(static_cast<std::int64_t>(index), std::nullopt);
  }
}

void setCapabilities(IBusEngine* engine, guint capabilities) {
  EngineSession* session = sessionOf(engine);
  if (!session) return;
  // Stored even without a client, for beginFocus to hand on to the next one.
  session->capabilities = capabilities;
  if (session->client) session->client->setCapabilities(capabilities);
}

void setCursorLocation(IBusEngine* engine, gint x, gint y, gint width, gint height) {
  EngineSession* session = sessionOf(engine);
  if (session && session->client) session->client->setCursorLocation(x, y, width, height);
}

void setSurroundingText(IBusEngine* engine, IBusText* text, guint cursor, guint anchor) {
  EngineSession* session = sessionOf(engine);
  if (session && session->client && text) {
    session->client->setSurroundingText(ibus_text_get_text(text), cursor, anchor);
  }
  // The base class keeps its own copy, which ibus_engine_get_surrounding_text reads, so it is told
  // in every case, with or without a session.
  IBUS_ENGINE_CLASS(mivela_ibus_engine_parent_class)->set_surrounding_text(engine, text, cursor, anchor);
}

void destroyEngine(IBusObject* object) {
  auto* engine = reinterpret_cast<MivelaIBusEngine*>(object);
  // The pointer is cleared before anything is torn down. A handler called during endFocus, or a
  // second destroy, then finds no session, and the delete happens once.
  if (EngineSession* session = std::exchange(engine->session, nullptr)) {
    // Ends the focus while the engine still exists, because detach may have to hide the table
    // through it.
    endFocus(*session);
    delete session;
  }
  // The parent's part comes last, once nothing of ours uses the engine any more.
  IBUS_OBJECT_CLASS(mivela_ibus_engine_parent_class)->destroy(object);
}

IBusEngine* createEngine(IBusFactory* factory, const gchar* engineName, gpointer data) {
  auto* state = static_cast<IBusInputMethod::State*>(data);
  bool known = false;
  // The factory may be asked for a name that is not offered here; null then says that there is no
  // such engine.
  for (const auto& [name, title] : state->options.engines) known = known || name == engineName;
  if (!known) return nullptr;
  // Every engine needs an object path of its own on the bus. The count only grows, so paths end in
  // 1, 2, 3 and none is used again.
  static guint count = 0;
  gchar* path = g_strdup_printf("/org/freedesktop/IBus/Engine/Mivela/%u", ++count);
  // "has-focus-id" makes IBus call the focus handlers with ids, which bring the client's name. The
  // object sits on the factory's connection, where the daemon looks for it.
  auto* engine = static_cast<MivelaIBusEngine*>(
      g_object_new(mivela_ibus_engine_get_type(), "engine-name", engineName, "object-path", path, "connection",
                   ibus_service_get_connection(IBUS_SERVICE(factory)), "has-focus-id", TRUE, nullptr));
  g_free(path);
  // Set only now, since mivela_ibus_engine_init has run inside g_object_new and left it null. Each
  // engine gets a controller of its own, with no client until its first focus.
  engine->session = new EngineSession{state, state->factory(nullptr), nullptr, 0};
  logger().info(std::string("engine created: ") + engineName);
  return IBUS_ENGINE(engine);
}

}  // namespace
}  // namespace mivela

static void mivela_ibus_engine_init(MivelaIBusEngine* engine) { engine->session = nullptr; }

// Fills the class's table of handlers, which IBus calls for each engine. They replace the
// parent's; only destroyEngine and setSurroundingText call the parent's version as well.
static void mivela_ibus_engine_class_init(MivelaIBusEngineClass* type) {
  IBUS_OBJECT_CLASS(type)->destroy = mivela::destroyEngine;
  IBusEngineClass* engine = IBUS_ENGINE_CLASS(type);
  engine->process_key_event = mivela::processKeyEvent;
  engine->focus_in = mivela::focusIn;
  engine->focus_out = mivela::focusOut;
  engine->focus_in_id = mivela::focusInId;
  engine->focus_out_id = mivela::focusOutId;
  engine->disable = mivela::disable;
  engine->reset = mivela::reset;
  engine->set_capabilities = mivela::setCapabilities;
  engine->set_cursor_location = mivela::setCursorLocation;
  engine->set_surrounding_text = mivela::setSurroundingText;
  engine->property_activate = mivela::propertyActivate;
  engine->page_up = mivela::pageUpTable;
  engine->page_down = mivela::pageDownTable;
  engine->cursor_up = mivela::cursorUpTable;
  engine->cursor_down = mivela::cursorDownTable;
  engine->candidate_clicked = mivela::candidateClicked;
}

namespace mivela {

void IBusInputMethod::State::serve() {
  // Both start and the "connected" signal may lead here. The first call builds the factory and
  // later ones return until stopServing has cleared it.
  if (ibusFactory || !ibus_bus_is_connected(bus)) return;
  ibusFactory = ibus_factory_new(ibus_bus_get_connection(bus));
  g_object_ref_sink(ibusFactory);
  // The handler gets the bare State pointer, so the factory has to be destroyed before the State;
  // the destructor sees to that through stopServing.
  g_signal_connect(ibusFactory, "create-engine", G_CALLBACK(createEngine), this);

  if (!options.startedByIBus) {
    // Without the component file in its path, the daemon learns the
    // engines from this process, for as long as it runs.
    std::vector<const gchar*> names;
    for (const auto& [name, title] : options.engines) names.push_back(name.c_str());
    // The list is passed without a length, so a null has to end it.
    names.push_back(nullptr);
    IBusEngineDesc** known = ibus_bus_get_engines_by_names(bus, names.data());
    std::size_t count = 0;
    for (IBusEngineDesc** desc = known; desc && *desc; ++desc) {
      ++count;
      // The array and each description in it belong to the caller, so both are released here; only
      // their count is needed.
      g_object_unref(*desc);
    }
    g_free(known);
    // One missing engine is enough: with two offered and one known, the component is registered
    // with both.
    if (count < options.engines.size()) {
      IBusComponent* component =
          ibus_component_new(options.componentName.c_str(), options.description.c_str(), "", "", "", "", "", "");
      for (const auto& [name, title] : options.engines) {
        ibus_component_add_engine(component, ibus_engine_desc_new(name.c_str(), title.c_str(), title.c_str(), "zh",
                                                                  "", "", "", "us"));
      }
      // A refusal is logged and no more; the name is still requested below, and the factory stays.
      if (!ibus_bus_register_component(bus, component)) logger().error("IBus refused the component");
      g_object_unref(component);
    }
  }
  // The daemon starts engines through the owner of the component's name.
  ibus_bus_request_name(bus, options.componentName.c_str(), 0);
  logLine("MivelaKeyboard: serving IBus as " + options.componentName);
}

void IBusInputMethod::State::stopServing() {
  if (!ibusFactory) return;
  // Destroying takes the factory off the bus even if someone else holds a reference; the unref
  // then drops the one serve took.
  ibus_object_destroy(IBUS_OBJECT(ibusFactory));
  g_object_unref(ibusFactory);
  // Null lets a later "connected" signal build a new factory on the new connection.
  ibusFactory = nullptr;
}

// Only stores what is given. No daemon is contacted until start.
IBusInputMethod::IBusInputMethod(ControllerFactory factory, IBusInputMethodOptions options)
    : state_(std::make_unique<State>()) {
  state_->factory = std::move(factory);
  state_->options = std::move(options);
}

IBusInputMethod::~IBusInputMethod() {
  // The factory goes before the bus whose connection it uses.
  state_->stopServing();
  if (state_->bus) {
    // The bus may live on through other references, and its handlers hold the State's bare
    // pointer, so they are cut off before the State goes.
    g_signal_handlers_disconnect_by_data(state_->bus, state_.get());
    g_object_unref(state_->bus);
  }
}

void IBusInputMethod::start() {
  // The bus doubles as the mark that start has run; a second call would otherwise connect the
  // handlers twice.
  if (state_->bus) return;
  ibus_init();
  // Connects now when a daemon runs, else as soon as one writes its address.
  state_->bus = ibus_bus_new();
  g_signal_connect(state_->bus, "connected", G_CALLBACK(+[](IBusBus*, gpointer data) {
                     static_cast<State*>(data)->serve();
                   }),
                   state_.get());
  g_signal_connect(state_->bus, "disconnected", G_CALLBACK(+[](IBusBus*, gpointer data) {
                     auto* state = static_cast<State*>(data);
                     // The factory hangs on the lost connection, so it cannot serve the next
                     // daemon and is dropped at once.
                     state->stopServing();
                     logLine("MivelaKeyboard: the IBus daemon has gone");
                     // Only a process that IBus started ends with it. Otherwise it stays, and the
                     // "connected" handler serves again when a daemon returns.
                     if (state->options.startedByIBus && state->options.quit) state->options.quit();
                   }),
                   state_.get());
  // A connection made inside ibus_bus_new came before the handlers were attached, so its signal is
  // not heard and serve is called directly.
  if (ibus_bus_is_connected(state_->bus)) {
    state_->serve();
  } else {
    logLine("MivelaKeyboard: no IBus daemon yet; its engine is offered when one starts");
  }
}

bool IBusInputMethod::isServing() const { return state_->ibusFactory != nullptr; }

// Opens a bus of its own and touches none of the object's state, so it works without start. It
// blocks until IBus answers or the timeout has passed.
bool IBusInputMethod::selectEngine(const std::string& engineName, std::chrono::milliseconds timeout) {
  ibus_init();
  // Connects at once when a daemon runs; none: nothing to select in.
  IBusBus* bus = ibus_bus_new();
  bool selected = false;
  if (!ibus_bus_is_connected(bus)) {
    logger().notice("no IBus daemon answers; choose " + engineName + " in the desktop's input settings");
  } else {
    // -1 means no answer yet, 0 refused or failed, 1 done. The callback writes to this local
    // through a pointer, so the loop below must not be left before it has run.
    int answer = -1;
    ibus_bus_set_global_engine_async(
        bus, engineName.c_str(), static_cast<gint>(timeout.count()), nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          const gboolean done = ibus_bus_set_global_engine_async_finish(IBUS_BUS(source), result, &error);
          // An error, such as a timeout, still leads to an answer of 0 below, which is what ends
          // the waiting loop.
          if (error) {
            logger().error(std::string("IBus: ") + error->message);
            g_error_free(error);
          }
          *static_cast<int*>(data) = done ? 1 : 0;
        },
        &answer);
    while (answer < 0) g_main_context_iteration(nullptr, TRUE);
    selected = answer == 1;
    if (!selected) logger().error("IBus did not switch to " + engineName + " (is its component in IBus's path?)");
  }
  g_object_unref(bus);
  return selected;
}

}  // namespace mivela
