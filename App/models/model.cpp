/*
 * Builds, runs and tears down session objects in two shapes: one made from an EngineContext, which
 * without a session id also carries the window's shared models, and one made by create, which
 * works through SessionServices. For the second, start registers the session and opens a stream
 * whose items fan out to the event handler, the image and texture path and the cursor model. The
 * first picture then ends the waiting state and runs any postponed display switch. Late callbacks
 * are filtered through a weak pointer, the closed flag and a stream counter, while spawned work is
 * mostly wrapped in holdWhile so that the object outlasts it. close undoes all this in a fixed
 * order and allows for the object disappearing at a suspension.
 */
#include "models/model.h"

#include <exception>

#include <QUuid>

#include "common/engine_context.h"
#include "common/dialog_manager.h"
#include "common/platform_ffi.h"
#include "models/canvas_model.h"
#include "models/cm_events.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/file_model.h"
#include "models/file_model_core.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "models/peer_info.h"
#include "models/quality_monitor.h"
#include "models/session_services.h"
#include "models/session_state.h"
#include "models/shortcut_model.h"
#include "models/terminal_data_event.h"
#include "models/terminal_model.h"
#include "models/texture_model.h"
#include "ui_engine/task_result.h"

namespace app {

std::string newUuidV4() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(); }

namespace {
// Keeps the session object alive while one piece of its work runs.
QCoro::Task<> holdWhile(std::shared_ptr<FFI> self, QCoro::Task<> work) {
    // self is a by-value parameter, so it sits in the coroutine frame and its reference is given
    // up only when the awaited work has ended, even if all other owners let go meanwhile.
    co_await std::move(work);
    (void)self;
}
}  // namespace

// Objects made here have a context but no services_, so only the methods that cope with a null
// services_ suit them; start, for one, dereferences it. With a session id given, only the dialog
// manager is built.
FFI::FFI(EngineContext& context, std::optional<std::string> sessionId) : context_(&context) {
    process_wide_ = !sessionId.has_value();
    session_id_ = sessionId ? *sessionId : newUuidV4();
    dialogManager = std::make_unique<OverlayDialogManager>(context);
    if (process_wide_) {
        buildControlledSide(cmServicesOf(context));
        // The order follows the constructor arguments: the user model takes the dialog manager,
        // and the address-book and group models take a reference to the user model. The links back
        // can be set only once all three exist.
        peerTabModel = std::make_unique<PeerTabModel>(context);
        userModel = std::make_unique<UserModel>(context, dialogManager.get());
        abModel = std::make_unique<AbModel>(context, *userModel);
        groupModel = std::make_unique<GroupModel>(context, *userModel);
        abModel->group = groupModel.get();
        userModel->setOtherModels(abModel.get(), groupModel.get());
        recentPeersModel = std::make_unique<Peers>(context, "recent peer", "load_recent_peers");
        favoritePeersModel = std::make_unique<Peers>(context, "fav peer", "load_fav_peers");
        lanPeersModel = std::make_unique<Peers>(context, "discovered peer", "load_lan_peers");
    }
}

// Builds no models yet: weak_from_this stays empty until a shared_ptr owns the object, and the
// models are handed that weak pointer.
FFI::FFI(std::shared_ptr<SessionServices> services, std::string sessionId)
    : services_(std::move(services)), session_id_(std::move(sessionId)) {}

std::shared_ptr<FFI> FFI::create(std::shared_ptr<SessionServices> services, std::optional<std::string> sessionId) {
    // The constructor is private, so std::make_shared cannot reach it. buildModels must come after
    // this line, since the shared_ptr made here is what gives weak_from_this something to refer
    // to.
    std::shared_ptr<FFI> ffi(new FFI(std::move(services), sessionId ? *sessionId : newUuidV4()));
    ffi->buildModels();
    return ffi;
}

// Defined here because the header only forward-declares many model types, and unique_ptr needs the
// complete type to delete its object.
FFI::~FFI() = default;

void FFI::buildModels() {
    std::weak_ptr<FFI> self = weak_from_this();
    imageModel = std::make_unique<ImageModel>(self, session_id_);
    ffiModel = std::make_unique<FfiModel>(self, *services_, session_id_);
    cursorModel = std::make_unique<CursorModel>(self, session_id_);
    canvasModel = std::make_unique<CanvasModel>(self, session_id_);
    // Optional: without a FileCore in the registry fileModel stays null, and the same goes for the
    // controlled-side models without CmServices.
    if (auto core = services_->registry.find<FileCore>()) buildFileModel(*core);
    // The address-book, group and user models join here, in this place of
    // the order, with their windows.
    if (auto cm = services_->registry.find<CmServices>()) buildControlledSide(std::move(cm));
    qualityMonitorModel = std::make_unique<QualityMonitorModel>(self);
    recordingModel = std::make_unique<RecordingModel>(self);
    inputModel = std::make_unique<InputModel>(self);
    elevationModel = std::make_unique<ElevationModel>();
    textureModel = std::make_unique<TextureModel>(self, services_->textures);
    shortcutModel = std::make_unique<ShortcutModel>(self);
}

void FFI::buildFileModel(FileCore& core) {
    // The job id source is shared through the registry: the first session that needs it creates
    // and stores it, and later ones find that same object instead of starting a second one.
    auto ids = services_->registry.find<JobID>();
    if (!ids) {
        ids = std::make_shared<JobID>(core);
        services_->registry.put<JobID>(ids, /*tag=*/{}, /*permanent=*/true);
    }
    // The session owns the file model, so a strong pointer in these callbacks would form a cycle
    // that keeps both alive for good. Each callback locks the weak one and has an answer ready for
    // a session that is gone.
    std::weak_ptr<FFI> self = weak_from_this();
    FileSessionLink link;
    link.peer = [self]() -> std::optional<FileSessionLink::Peer> {
        auto ffi = self.lock();
        if (!ffi || !ffi->ffiModel || !ffi->ffiModel->pi) return std::nullopt;
        return FileSessionLink::Peer{ffi->ffiModel->pi->platform, ffi->ffiModel->pi->version};
    };
    link.dialogs = [self]() -> SessionDialogs* {
        auto ffi = self.lock();
        // A closed session offers no dialog host, so file work still under way cannot open a
        // dialog on it.
        return ffi && !ffi->closed ? &ffi->sessionDialogs() : nullptr;
    };
    link.versionCmp = [](const std::string& a, const std::string& b) -> std::int64_t { return compareVersions(a, b); };
    const std::string sid = session_id_;
    auto* services = services_.get();
    fileModel = FileModel::create(FileModel::Deps{
        services_->scheduler, core, *ids, [sid] { return sid; }, std::move(link),
        [services](const std::string& key) { return services->window.translate(key); },
        [self](const std::string& line) {
            if (auto ffi = self.lock()) ffi->log(line);
        }});
}

// The server and chat models each need the other, so both are built first and then joined by
// callbacks. The callbacks hold plain pointers to objects that this session object owns.
void FFI::buildControlledSide(std::shared_ptr<CmServices> cm) {
    serverModel = std::make_unique<ServerModel>(cm);
    chatModel = std::make_unique<ChatModel>(cm, session_id_);
    cmFileModel = std::make_unique<CmFileModel>(cm->scheduler);
    ServerModel* sm = serverModel.get();
    ChatModel* chat = chatModel.get();
    sm->chatModel = [chat] { return chat; };
    sm->dismissDialog = [this](const std::string& tag) {
        if (dialogManager) dialogManager->dismissByTag(tag);
    };
    sm->takeEvents = [this] {
        // Only an object with a context redirects the platform's event callback; on a session made
        // by create, context_ is null and the call does nothing.
        if (context_) context_->platformFFI().setEventCallback(controlledSideEventHandler(*this));
    };
    // The process-wide object counts as alive even after close has set its closed flag; a
    // session's object does not.
    chat->ownerAlive = [this] { return !closed || process_wide_; };
    chat->peerId = [this] { return id; };
    chat->peerUserName = [this] { return ffiModel && ffiModel->pi ? ffiModel->pi->username : std::string(); };
    chat->serverModel = [sm] { return sm; };
    CmFileModel::Surface files;
    // An unknown connection yields null rather than a counter.
    files.unreadCounter = [sm](int connId) -> ui_engine::Observable<int>* {
        auto client = sm->clientById(connId);
        return client ? &client->unreadChatMessageCount : nullptr;
    };
    files.sidePageShownFor = [sm, chat](int connId) {
        if (!chat->isShowCMSidePage()) return false;
        const auto& state = sm->tabController.state();
        // The selection is checked against both ends before it indexes the tabs, as it may be
        // negative or past the end. Tab keys are connection ids in decimal, so connId 7 matches
        // the key "7".
        return state.selected >= 0 && state.selected < sm->tabController.length() &&
               state.tabs[static_cast<std::size_t>(state.selected)].key == std::to_string(connId);
    };
    files.log = [this](const std::string& line) { log(line); };
    cmFileModel->setSurface(std::move(files));
}

// Services come first, then the context; with neither, the line is dropped.
void FFI::log(const std::string& line) const {
    if (services_) {
        services_->print(line);
    } else if (context_) {
        context_->log(line);
    }
}

SessionDialogs& FFI::sessionDialogs() {
    // The host is made at first use and then kept. The factory may be unset or may return null;
    // the logging host then takes its place, so the reference returned at the end is always valid.
    if (!dialogs_) {
        if (services_ && services_->makeDialogs) dialogs_ = services_->makeDialogs(*this);
        if (!dialogs_) dialogs_ = std::make_unique<LoggingSessionDialogs>([this](const std::string& l) { log(l); });
    }
    return *dialogs_;
}

bool FFI::invokeMethod(const std::string& method) { return context_ ? context_->platformFFI().invokeMethod(method) : false; }

// Needs an object made by create, since services and session models are used unchecked. The first
// set flag in the chain decides connType; isRdp takes no part in that and is only passed on to the
// core.
void FFI::start(const std::string& peerId, SessionStart a) {
    auto& core = services_->core;
    closed = false;
    takenOver = a.tabWindowId.has_value();
    if (a.isFileTransfer) {
        connType = ConnType::fileTransfer;
    } else if (a.isViewCamera) {
        connType = ConnType::viewCamera;
    } else if (a.isPortForward) {
        connType = ConnType::portForward;
    } else if (a.isTerminal) {
        connType = ConnType::terminal;
    } else {
        // A remote desktop starts its client-mode conversation afresh.
        if (chatModel) chatModel->resetClientMode();
        connType = ConnType::defaultConn;
        canvasModel->id = peerId;
        cursorModel->peerId = peerId;
    }
    // Three routes: without a tabWindowId a new session is added; with one and a display, this
    // object joins the peer's existing session for the given displays; with one and no display, a
    // whole tab has moved and nothing is added here.
    if (!a.tabWindowId) {
        (void)core.sessionAddSync(session_id_, peerId, a.isFileTransfer, a.isViewCamera, a.isPortForward, a.isRdp,
                                  a.isTerminal, a.switchUuid, a.forceRelay, a.password, a.isSharedPassword, a.connToken,
                                  a.loginMethod);
    } else if (a.display) {
        if (!a.displays) {
            log("Unreachable, failed to add existed session to " + peerId + ", the displays is null while display is " +
                std::to_string(*a.display));
            return;
        }
        std::string error = core.sessionAddExistedSync(peerId, session_id_, *a.displays, a.isViewCamera);
        if (!error.empty()) {
            log("Unreachable, failed to add existed session to " + peerId + ", " + error);
            return;
        }
        ffiModel->pi->currentDisplay = *a.display;
    }
    if (connType == ConnType::defaultConn || connType == ConnType::viewCamera) {
        // The session's own id is set only once it streams; its textures are made now.
        textureModel->peerId = peerId;
        textureModel->updateCurrentDisplay(a.display.value_or(0));
    }
    ui_engine::spawn(inputModel->updateTrackpadSpeed());
    std::optional<std::vector<int>> shown;
    // The core gets a display list only when single displays were taken over; a new session or a
    // whole moved tab passes none.
    if (a.tabWindowId && a.display && a.displays) shown = a.displays;
    auto handler = ffiModel->startEventListener(session_id_, peerId);
    imageModel->updateUserTextureRender(core);
    gpu_texture_ = core.mainHasGpuTextureRender();
    // Raised before the stream opens, so both callbacks capture the new number. If a second start
    // makes it 2, an item still arriving for stream 1 finds 1 != 2 and is ignored.
    const unsigned generation = ++stream_generation_;
    auto handOverPending = std::make_shared<bool>(a.tabWindowId.has_value());
    // Shared between the item callback, which sets it, and the end callback, which reads it to
    // tell a stream that never delivered from one that broke later.
    auto gotItem = std::make_shared<bool>(false);
    std::weak_ptr<FFI> weak = weak_from_this();
    const std::optional<int> tabWindowId = a.tabWindowId;
    const bool wholeTab = !a.display.has_value();
    auto started = core.sessionStart(
        session_id_, peerId, shown,
        [weak, generation, handOverPending, gotItem, tabWindowId, wholeTab, handler, peerId](EventToUI&& item) {
            auto self = weak.lock();
            if (!self || self->stream_generation_ != generation || self->closed) return;
            *gotItem = true;
            if (*handOverPending) {
                *handOverPending = false;
                // Posted rather than run inside the item callback, so the first item is not held
                // up. handOver also reads id at its start, and start sets id only after
                // sessionStart has returned.
                self->services_->scheduler.post([weak, tabWindowId, wholeTab] {
                    if (auto s = weak.lock()) ui_engine::spawn(holdWhile(s, s->handOver(*tabWindowId, wholeTab)));
                });
            }
            if (const auto* e = item.get<EventToUI::Event>()) {
                // This marker is plain text and not JSON, so it must be caught before the parser.
                // Setting closed here makes the check at the top drop whatever follows on this
                // stream.
                if (e->field0 == "close") {
                    self->closed = true;
                    self->log("Exit session event loop");
                    return;
                }
                // A terminal's output, most of a flood's work otherwise:
                // the same road as below, without the tree.
                if (routeTerminalDataEvent(*self, e->field0)) return;
                // With the last argument false, broken text gives a discarded value instead of an
                // exception, which would otherwise leave this callback.
                auto decoded = nlohmann::json::parse(e->field0, nullptr, false);
                if (decoded.is_discarded() || !decoded.is_object()) {
                    self->log("json.decode fail1(): not a JSON object, " + e->field0);
                    return;
                }
                // The handler and the data go in as parameters, not captures: a coroutine copies
                // its parameters into its frame, while captures would die with the temporary
                // lambda at the end of this statement.
                ui_engine::spawn(holdWhile(self, [](EventHandler h, nlohmann::json d) -> QCoro::Task<> {
                    auto error = co_await h(std::move(d));
                    (void)error;
                }(handler, std::move(decoded))));
            } else if (const auto* f = item.get<EventToUI::Rgba>()) {
                ui_engine::spawn(holdWhile(self, self->handleFrame(f->field0)));
            } else if (const auto* t = item.get<EventToUI::Texture>()) {
                self->log("EventToUI_Texture display:" + std::to_string(t->field0) + ", gpuTexture:" + (t->field1 ? "true" : "false"));
                if (t->field1 && !self->gpu_texture_) {
                    self->log("the gpuTexture is not supported.");
                    return;
                }
                self->textureModel->setTextureType(t->field0, t->field1);
                self->textureModel->frames.notify();
                // A texture item carries no pixels to fetch here, so it goes straight to the
                // first-image handling that handleFrame starts for pixel frames.
                ui_engine::spawn(holdWhile(self, self->onEvent2UIRgba()));
            } else if (auto* c = const_cast<EventToUI::Cursor*>(item.get<EventToUI::Cursor>())) {
                ui_engine::spawn(holdWhile(self, self->ffiModel->handleCursorData(c->id, c->hotx, c->hoty, c->width, c->height,
                                                                                  c->colors.to_vector())));
            }
        },
        [weak, generation, gotItem](std::optional<std::string> error) {
            auto self = weak.lock();
            // An end without an error is passed over in silence, as is the end of a stream that a
            // later start has replaced.
            if (!self || self->stream_generation_ != generation || !error) return;
            self->log("session stream ended: " + *error);
            // A stream that fails before its first item would leave a blank tab.
            if (!*gotItem && !self->closed) self->sessionDialogs().msgBox(self->session_id_, "error", "Connection Error", *error, "");
        });
    if (!started) {
        log("session_start failed: " + started.error());
        sessionDialogs().msgBox(session_id_, "error", "Connection Error", started.error(), "");
        return;
    }
    // Reached only when the stream has opened; after a failed start, id keeps its former value.
    id = peerId;
}

QCoro::Task<> FFI::handleFrame(int display) {
    auto& core = services_->core;
    // Both early exits call nextRgba themselves, because a frame without size or buffer never
    // reaches the image model.
    const std::uint64_t size = core.rgbaSize(session_id_, display);
    if (size == 0) {
        core.nextRgba(session_id_, display);
        co_return;
    }
    auto buffer = core.rgba(session_id_, display, static_cast<std::size_t>(size));
    if (!buffer) {
        core.nextRgba(session_id_, display);
        co_return;
    }
    // Spawned beside the image update and not awaited, so the picture need not wait for the view
    // set-up, which can suspend several times.
    ui_engine::spawn(holdWhile(shared_from_this(), onEvent2UIRgba()));
    co_await imageModel->onRgba(display, *buffer);
}

QCoro::Task<> FFI::onEvent2UIRgba() {
    auto& fm = *ffiModel;
    ++fm.imagesArrived;
    auto& scheduler = services_->scheduler;
    if (fm.waitForImageDialogShow.get()) {
        fm.waitForImageDialogShow.set(false);
        // std::exchange empties the stored timer in the same step as it is read, so a spent timer
        // cannot be cancelled a second time.
        if (fm.waitForImageTimer) scheduler.cancel(*std::exchange(fm.waitForImageTimer, std::nullopt));
        sessionDialogs().dismissByTag(session_id_ + "-waiting-for-image");
    }
    if (!fm.waitForFirstImage.get()) co_return;
    // Cleared before the first co_await: a second frame arriving while this one is suspended below
    // finds false and leaves, so the set-up runs once per wait.
    fm.waitForFirstImage.set(false);
    // Only the timer goes; the pending display itself is kept, because applyPendingMonitorRestore
    // reads it at the end of this method.
    if (fm.pendingMonitorRestoreTimer) scheduler.cancel(*std::exchange(fm.pendingMonitorRestoreTimer, std::nullopt));
    fm.resetRestartReconnectState();
    sessionDialogs().dismissAll();
    // The restore runs also when a step fails; the failure is passed on after it.
    std::exception_ptr failure;
    try {
        co_await canvasModel->updateViewStyle();
        co_await canvasModel->updateScrollStyle();
        co_await canvasModel->initializeEdgeScrollEdgeThickness();
        // Iterates over a copy, so a callback may change the list, or close may clear it, without
        // upsetting the loop.
        auto callbacks = imageModel->callbacksOnFirstImage;
        for (auto& callback : callbacks) callback(id);
    } catch (...) {
        failure = std::current_exception();
    }
    applyPendingMonitorRestore();
    if (failure) std::rethrow_exception(failure);
}

void FFI::schedulePendingMonitorRestore(int reportedDisplay) {
    auto& fm = *ffiModel;
    // The target is the tab's own choice, or else the current display. With choice 1 and a
    // reported 0, display 1 is restored after 1.5 seconds, or sooner by the first image; with a
    // reported 1, nothing is scheduled. An earlier pending restore is dropped in either case.
    const int target = fm.selectedDisplay.value_or(fm.pi->currentDisplay);
    fm.cancelPendingMonitorRestore();
    if (reportedDisplay == target) return;
    if (services_->core.sessionGetUseAllMyDisplaysForTheRemoteSession(session_id_) == std::optional<std::string>("Y")) return;
    if (!fm.restoreTargetValid(target)) return;
    fm.pendingMonitorRestoreDisplay = target;
    std::weak_ptr<FFI> weak = weak_from_this();
    fm.pendingMonitorRestoreTimer = services_->scheduler.call_after(std::chrono::milliseconds(1500), [weak] {
        if (auto self = weak.lock()) {
            // The timer has already fired, so its id is forgotten before the restore goes on to
            // cancel whatever is still pending.
            self->ffiModel->pendingMonitorRestoreTimer.reset();
            self->applyPendingMonitorRestore();
        }
    });
}

void FFI::applyPendingMonitorRestore() {
    auto& fm = *ffiModel;
    // Copied out before the cancel call, so the value survives whatever that call resets.
    const std::optional<int> pending = fm.pendingMonitorRestoreDisplay;
    fm.cancelPendingMonitorRestore();
    if (!pending || closed) return;
    // Checked again although scheduling checked it too: the peer's displays may have changed
    // during the wait.
    if (!fm.restoreTargetValid(*pending)) return;
    common::openMonitorInTheSameTab(*pending, *this, /*recordSelection=*/false, /*updateCursorPos=*/false);
}

QCoro::Task<> FFI::close(bool closeSession) {
    // Set before anything else, so that stream items arriving during the suspensions below are
    // dropped.
    closed = true;
    // The session object's status timer ends with it.
    if (serverModel) serverModel->close();
    if (!services_) {
        // The window's process-wide object has no native session of its own.
        if (chatModel) chatModel->close();
        co_return;
    }
    // Callers often let go of the session object right after starting its
    // close: the services (and the core in them) are held here, and after
    // each suspension nothing of this object is read if it is gone.
    const auto services = services_;
    auto& core = services->core;
    const auto weak = weak_from_this();
    // weak_from_this is also expired for an object that no shared_ptr ever owned. Remembering
    // whether it was owned at the start keeps released from reporting such an object as gone.
    const bool shared = !weak.expired();
    const auto released = [&weak, shared] { return shared && weak.expired(); };
    const std::string sid = session_id_;
    // Every step runs guarded, so a failing one cannot skip closing the
    // native session and the last line.
    auto step = [this](const char* what, auto&& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            log(std::string("close: ") + what + " failed: " + e.what());
        }
    };
    if (chatModel) step("chat", [&] { chatModel->close(); });
    // Moved out first, so a terminal that unregisters itself while being disposed cannot change
    // the map under this loop.
    auto terminals = std::move(terminalModels);
    terminalModels.clear();
    for (auto& [tid, terminal] : terminals) step("terminal", [&] { terminal->dispose(); });
    // The view is saved only if a picture was shown, and before the clear calls below wipe the
    // positions it reads. The cursor is stored relative to its display: x 2020 with an origin of
    // 1920 is saved as 100.
    if (imageModel->image()) {
        const auto& pi = *ffiModel->pi;
        co_await model::setCanvasConfig(*this, pi.currentDisplay, cursorModel->x - cursorModel->displayOriginX(),
                                        cursorModel->y - cursorModel->displayOriginY(), canvasModel->x(), canvasModel->y(),
                                        canvasModel->scale());
        // Its models went with it; the native session still closes.
        if (released()) {
            if (closeSession) (void)co_await core.sessionClose(sid);
            co_return;
        }
    }
    imageModel->callbacksOnFirstImage.clear();
    step("shortcuts", [&] { shortcutModel->clear(); });
    co_await imageModel->update(std::nullopt);
    step("cursor", [&] { cursorModel->clear(); });
    step("state", [&] { ffiModel->clear(); });
    step("canvas", [&] { canvasModel->clear(); });
    step("input", [&] {
        // A running trackpad fling must not send into the closed session.
        inputModel->stopFling();
        inputModel->resetModifiers();
        inputModel->disposeRelativeMouseMode();
        inputModel->disposeSideButtonTracking();
    });
    // With closeSession false, only this object's state is torn down and the native session is
    // left as it is.
    if (closeSession) {
        auto closedAnswer = co_await core.sessionClose(sid);
        if (released()) co_return;
        if (!closedAnswer) log("session_close failed: " + closedAnswer.error());
    }
    log("model " + id + " closed");
    // Cleared last, because the log line above still names the peer.
    id.clear();
}

void FFI::login(std::string osUsername, std::string osPassword, std::string sessionId, std::string password, bool remember) {
    // Started without waiting; the core's answer is not looked at here.
    ui_engine::spawn(services_->core.sessionLogin(std::move(sessionId), std::move(osUsername), std::move(osPassword),
                                                  std::move(password), remember));
}

void FFI::send2FA(std::string sessionId, std::string code, bool trustThisDevice) {
    ui_engine::spawn(services_->core.sessionSend2Fa(std::move(sessionId), std::move(code), trustThisDevice));
}

void FFI::registerTerminalModel(int terminalId, std::shared_ptr<TerminalModel> model) {
    log("[FFI] Registering terminal model for terminal " + std::to_string(terminalId));
    // Registering an id again replaces the model but keeps its place in the order; the replaced
    // one is not disposed here.
    terminalModels[terminalId] = std::move(model);
}

void FFI::unregisterTerminalModel(int terminalId) {
    log("[FFI] Unregistering terminal model for terminal " + std::to_string(terminalId));
    terminalModels.erase(terminalId);
}

void FFI::routeTerminalResponse(const nlohmann::json& evt) {
    const int terminalId = TerminalModel::getTerminalIdFromEvt(evt, [this](const std::string& l) { log(l); });
    auto it = terminalModels.find(terminalId);
    // A response for a terminal that is not registered is dropped.
    if (it != terminalModels.end()) it->second->handleTerminalResponse(evt);
}

// Fetches the state that the former window cached for this session and replays it here, so the tab
// need not wait for the peer to send it again. close is true when the whole tab moved and false
// when only a display did.
QCoro::Task<> FFI::handOver(int tabWindowId, bool close) {
    const std::string peerId = id;
    nlohmann::ordered_json argument = {{"id", peerId}, {"close", close}};
    auto reply = co_await services_->window.callWindow(tabWindowId, "get_cached_session_data", argument.dump());
    if (!reply.ok || !reply.value.is_string() || reply.value.get<std::string>().empty()) {
        log("Unreachable, the cached data is empty.");
        co_return;
    }
    std::string error;
    auto data = CachedPeerData::fromString(reply.value.get<std::string>(), &error);
    if (!data) {
        log("Failed to parse CachedPeerData: " + error);
        log("Unreachable, the cached data cannot be decoded.");
        co_return;
    }
    // Must come before the next line, which moves the data away.
    ffiModel->setPermissions(*data->permissions);
    co_await ffiModel->handleCachedPeerData(std::move(*data), peerId);
    co_await common::sessionRefreshVideo(services_->core, session_id_, *ffiModel->pi);
    auto answer = co_await services_->core.sessionRequestNewDisplayInitMsgs(session_id_, ffiModel->pi->currentDisplay);
    (void)answer;
}

namespace common {

// sessionId is taken by value and stays valid across the suspensions; core and pi are references,
// and core must outlive the task. The list is complete before the first wait: a current display of
// -1 with three displays gives 0, 1, 2.
QCoro::Task<> sessionRefreshVideo(SessionCore& core, std::string sessionId, const PeerInfo& pi) {
    std::vector<int> displays;
    if (pi.currentDisplay == -1) {
        for (std::size_t i = 0; i < pi.displays.size(); ++i) displays.push_back(static_cast<int>(i));
    } else {
        displays.push_back(pi.currentDisplay);
    }
    for (int d : displays) {
        // One request at a time; a failed one does not stop the others.
        auto answer = co_await core.sessionRefresh(sessionId, d);
        (void)answer;
    }
}

void openMonitorInTheSameTab(int display, FFI& ffi, bool recordSelection, bool updateCursorPos) {
    auto& fm = *ffi.ffiModel;
    if (recordSelection) {
        fm.selectedDisplay = display;
        fm.cancelPendingMonitorRestore();
    }
    std::vector<int> list;
    if (display == -1) {
        for (std::size_t i = 0; i < fm.pi->displays.size(); ++i) list.push_back(static_cast<int>(i));
    } else {
        list.push_back(display);
    }
    // Leaving all displays for one: nothing of the old layout may stay on screen.
    // Dropping the image runs at once (there is no first image to set up).
    if (fm.pi->currentDisplay == -1 && display != -1) ui_engine::spawn(ffi.imageModel->update(std::nullopt));
    // Needs an object owned by a shared_ptr; shared_from_this throws std::bad_weak_ptr otherwise.
    auto self = ffi.shared_from_this();
    ui_engine::spawn(holdWhile(self, [](std::shared_ptr<FFI> s, std::vector<int> l) -> QCoro::Task<> {
        auto answer = co_await s->services().core.sessionSwitchDisplay(s->sessionId(), l);
        (void)answer;
    }(self, std::move(list))));
    // The local switch is started without waiting for the core's answer to the request above.
    ui_engine::spawn(holdWhile(self, fm.switchToNewDisplay(display, ffi.sessionId(), ffi.id, updateCursorPos)));
}

}  // namespace common

}  // namespace app
