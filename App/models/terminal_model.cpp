#include "models/terminal_model.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string_view>

#include "models/ffi_model.h"
#include "models/input_modifier_utils.h"
#include "models/model.h"
#include "models/session_services.h"
#include "models/terminal_clipboard_writer.h"
#include "models/terminal_core.h"
#include "ui_engine/task_result.h"
#include "ui_engine/task_timeout.h"

namespace app {

namespace {

constexpr auto kOpenLimit = std::chrono::seconds(5);
constexpr auto kCloseLimit = std::chrono::seconds(3);
// Kept terminals restored from one "opened" event, and the IDs accepted.
constexpr std::size_t kMaxRestoredSessions = 32;
constexpr long long kMaxTerminalId = std::numeric_limits<int>::max() - 1;

std::string typeName(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "Null";
        case nlohmann::json::value_t::boolean: return "bool";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned: return "int";
        case nlohmann::json::value_t::number_float: return "double";
        case nlohmann::json::value_t::string: return "String";
        case nlohmann::json::value_t::array: return "List";
        case nlohmann::json::value_t::object: return "Map";
        default: return "unknown";
    }
}

std::string asText(const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

int intFromEvt(const nlohmann::json& evt, const std::string& key, const std::function<void(const std::string&)>& log) {
    auto say = [&](const std::string& l) {
        if (log) log(l);
    };
    if (!evt.is_object() || !evt.contains(key)) {
        say("[TerminalModel] Event does not contain " + key);
        return 0;
    }
    const auto& v = evt.at(key);
    if (v.is_number_integer() || v.is_number_unsigned()) {
        const auto n = v.get<long long>();
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max()) return static_cast<int>(n);
    }
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        try {
            std::size_t used = 0;
            const long long n = std::stoll(s, &used);
            if (used == s.size() && n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
                return static_cast<int>(n);
        } catch (const std::exception&) {
        }
        say("[TerminalModel] Failed to parse " + key + " as integer: " + s + ". Expected a numeric string.");
        return 0;
    }
    say("[TerminalModel] Unexpected " + key + " type: " + typeName(v) + ", value: " + asText(v) +
        ". Expected int or String.");
    return 0;
}

// The value of each Base64 character of the standard alphabet; 0xFF for
// every other byte ('=' included, which only the last quad may carry).
constexpr std::array<std::uint8_t, 256> kBase64Values = [] {
    std::array<std::uint8_t, 256> v{};
    v.fill(0xFF);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) v[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return v;
}();

// Canonical padded Base64 of the standard alphabet into `bytes`, or false.
// Data events carry every byte of terminal output this way, so this is a
// plain table decoder: the constant-time one meant for secrets cost a tenth
// of a flood's time. Canonical means padding only at the end and no stray
// bits in it.
bool strictBase64(std::string_view text, std::string& bytes) {
    bytes.clear();
    if (text.size() % 4 != 0) return false;
    if (text.empty()) return true;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t quads = text.size() / 4;
    const std::size_t pad = in[text.size() - 1] != '=' ? 0 : in[text.size() - 2] != '=' ? 1 : 2;
    bytes.resize(quads * 3 - pad);
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    // Every whole quad but the last: any byte outside the alphabet sets the
    // top bits of `bad`.
    std::uint32_t bad = 0;
    for (std::size_t q = 0; q + 1 < quads; ++q, in += 4, out += 3) {
        const std::uint32_t a = kBase64Values[in[0]], b = kBase64Values[in[1]], c = kBase64Values[in[2]],
                            d = kBase64Values[in[3]];
        bad |= a | b | c | d;
        const std::uint32_t n = (a << 18) | (b << 12) | (c << 6) | d;
        out[0] = static_cast<unsigned char>(n >> 16);
        out[1] = static_cast<unsigned char>(n >> 8);
        out[2] = static_cast<unsigned char>(n);
    }
    if (bad & 0xC0u) return false;
    const std::uint32_t a = kBase64Values[in[0]], b = kBase64Values[in[1]];
    const std::uint32_t c = pad == 2 ? 0 : kBase64Values[in[2]];
    const std::uint32_t d = pad >= 1 ? 0 : kBase64Values[in[3]];
    if ((a | b | c | d) & 0xC0u) return false;
    if ((pad == 1 && (c & 0x03u)) || (pad == 2 && (b & 0x0Fu))) return false;
    const std::uint32_t n = (a << 18) | (b << 12) | (c << 6) | d;
    out[0] = static_cast<unsigned char>(n >> 16);
    if (pad < 2) out[1] = static_cast<unsigned char>(n >> 8);
    if (pad < 1) out[2] = static_cast<unsigned char>(n);
    return true;
}

std::optional<std::string> strictBase64(const std::string& text) {
    std::string bytes;
    if (!strictBase64(text, bytes)) return std::nullopt;
    return bytes;
}

}  // namespace

std::string TerminalController::selectedText(const TerminalBuffer& buffer) const {
    if (!selection_) return {};
    Range r = *selection_;
    if (r.startLine > r.endLine || (r.startLine == r.endLine && r.startCol > r.endCol)) {
        std::swap(r.startLine, r.endLine);
        std::swap(r.startCol, r.endCol);
    }
    std::string out;
    for (int line = std::max(0, r.startLine); line <= r.endLine && line < buffer.lineCount(); ++line) {
        const TerminalRow& row = buffer.line(line);
        const int from = line == r.startLine ? r.startCol : 0;
        const int to = line == r.endLine ? r.endCol : static_cast<int>(row.size());
        std::string text;
        for (int c = std::max(0, from); c < to && c < static_cast<int>(row.size()); ++c) {
            const auto& cell = row[static_cast<std::size_t>(c)];
            if (cell.width == 0) continue;
            appendUtf8(text, cell.ch == 0 ? U' ' : cell.ch);
            if (cell.combining) appendUtf8(text, cell.combining);
        }
        if (line != r.endLine) {
            while (!text.empty() && text.back() == ' ') text.pop_back();
            text.push_back('\n');
        }
        out += text;
    }
    return out;
}

TerminalModel::TerminalModel(std::shared_ptr<FFI> parent, int id)
    : peerId(parent ? parent->id : std::string()), terminalId(id), parent_(parent) {
    if (parent) {
        sessionId_ = parent->sessionId();
        if (parent->hasServices()) {
            services_ = parent->services().terminal;
            log_ = parent->services().log;
        }
    }
    auto alive = alive_;
    KestrovaTerminal::ClipboardWriter writer;
    if (services_) {
        ui_engine::Clipboard* clipboard = &services_->clipboard;
        writer = [clipboard, log = log_](std::string text) { return writeTerminalClipboard(*clipboard, std::move(text), log); };
    }
    terminal_ = std::make_unique<KestrovaTerminal>(
        [this] { return clipboardPermission(); },
        [this](const std::string& text) {
            if (onClipboardWriteBlocked) onClipboardWriteBlocked(text);
        },
        [this](const std::string& text) {
            if (onClipboardWriteSucceeded) onClipboardWriteSucceeded(text);
        },
        std::move(writer), log_);
    terminal_->onOutput = [this](const std::string& data) { onEmulatorOutput(data); };
    terminal_->onResize = [this](int c, int r, int w, int h) { onResize(c, r, w, h); };
    // Wheel reports with the standard codes; the view's mouse layer puts in
    // one that knows the cell under the pointer.
    terminal_->mouseHandler = [](KestrovaTerminal& t, const TerminalMouseEvent& e) -> std::optional<std::string> {
        using B = TerminalMouseEvent::Button;
        if (e.button != B::wheelUp && e.button != B::wheelDown) return t.defaultMouseReport(e);
        if (!t.reportsWheel() || !e.pressed) return std::nullopt;
        return encodeTerminalMouseReport(t.mouseReportEncoding(), e.button == B::wheelUp ? kMouseWheelUp : kMouseWheelDown,
                                         e.cell);
    };
}

TerminalModel::~TerminalModel() { *alive_ = false; }

void TerminalModel::log(const std::string& line) const {
    if (log_) log_(line);
}

int TerminalModel::addListener(std::function<void()> listener) {
    listeners_[nextListener_] = std::move(listener);
    return nextListener_++;
}

void TerminalModel::removeListener(int id) { listeners_.erase(id); }

void TerminalModel::notify() {
    if (disposed_) return;
    auto copy = listeners_;
    for (auto& [id, fn] : copy)
        if (fn) fn();
}

TerminalClipboardWritePermission TerminalModel::clipboardPermission() const {
    auto parent = parent_.lock();
    std::string option;
    bool grants = true;
    if (parent && parent->hasServices()) {
        option = parent->services().core.mainGetLocalOption("allow-terminal-clipboard-write");
        if (parent->ffiModel && parent->ffiModel->permissions) {
            auto it = parent->ffiModel->permissions->find("clipboard");
            grants = it == parent->ffiModel->permissions->end() || it->second;
        }
    }
    return terminalClipboardWritePermission(option, static_cast<bool>(onClipboardWriteBlocked), grants);
}

QCoro::Task<> TerminalModel::openTerminal(bool force) {
    auto self = shared_from_this();
    if (terminalOpened_ && !force) co_return;
    auto parent = parent_.lock();
    if (!services_ || !parent) co_return;
    int rows = terminal_->viewHeight();
    int cols = terminal_->viewWidth();
    if (rows < 1) rows = 24;
    if (cols < 1) cols = 80;
    log("[TerminalModel] Opening terminal " + std::to_string(terminalId) + ", sessionId: " + sessionId_ + ", size: " +
        std::to_string(cols) + "x" + std::to_string(rows));
    auto& scheduler = parent->services().scheduler;
    auto answer = co_await ui_engine::with_timeout(
        scheduler, services_->core.sessionOpenTerminal(sessionId_, terminalId, rows, cols),
        std::chrono::duration_cast<std::chrono::milliseconds>(kOpenLimit));
    if (!*alive_) co_return;
    if (!answer) {
        log("[TerminalModel] Error calling sessionOpenTerminal: sessionOpenTerminal timed out after 5 seconds");
        writeToTerminal("Failed to open terminal: Connection timeout\r\n");
    } else if (!*answer) {
        log("[TerminalModel] Error calling sessionOpenTerminal: " + answer->error());
    } else {
        log("[TerminalModel] sessionOpenTerminal called successfully");
    }
}

void TerminalModel::onReady() {
    auto parent = parent_.lock();
    if (parent && parent->hasServices()) parent->sessionDialogs().dismissAll();
    ui_engine::spawn(openTerminal(terminalOpened_));
}

QCoro::Task<> TerminalModel::closeTerminal() {
    auto self = shared_from_this();
    if (!terminalOpened_) co_return;
    auto parent = parent_.lock();
    if (services_ && parent) {
        auto answer = co_await ui_engine::with_timeout(
            parent->services().scheduler, services_->core.sessionCloseTerminal(sessionId_, terminalId),
            std::chrono::duration_cast<std::chrono::milliseconds>(kCloseLimit));
        if (!answer) {
            log("[TerminalModel] Error calling sessionCloseTerminal: sessionCloseTerminal timed out after 3 seconds");
        } else if (!*answer) {
            log("[TerminalModel] Error calling sessionCloseTerminal: " + answer->error());
        } else {
            log("[TerminalModel] sessionCloseTerminal called successfully");
        }
    }
    if (!*alive_) co_return;
    terminalOpened_ = false;
    notify();
}

QCoro::Task<> TerminalModel::pasteText(std::string text) {
    send(terminalPastePayload(text, terminal_->bracketedPasteMode()));
    co_return;
}

int TerminalModel::getTerminalIdFromEvt(const nlohmann::json& evt, const std::function<void(const std::string&)>& log) {
    return intFromEvt(evt, "terminal_id", log);
}

int TerminalModel::getExitCodeFromEvt(const nlohmann::json& evt, const std::function<void(const std::string&)>& log) {
    return intFromEvt(evt, "exit_code", log);
}

bool TerminalModel::getSuccessFromEvt(const nlohmann::json& evt, const std::function<void(const std::string&)>& log) {
    auto say = [&](const std::string& l) {
        if (log) log(l);
    };
    if (!evt.is_object() || !evt.contains("success")) {
        say("[TerminalModel] Event does not contain success");
        return false;
    }
    const auto& v = evt.at("success");
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s == "true";
    }
    say("[TerminalModel] Unexpected success type: " + typeName(v) + ", value: " + asText(v) +
        ". Expected bool or String.");
    return false;
}

void TerminalModel::handleTerminalResponse(const nlohmann::json& evt) {
    if (disposed_) return;
    if (!evt.is_object()) return;
    std::string type;
    if (evt.contains("type")) {
        if (!evt.at("type").is_string()) {
            log("[TerminalModel] Ignoring terminal_response whose type is not a text: " + evt.at("type").dump());
            return;
        }
        type = evt.at("type").get<std::string>();
    }
    const int id = getTerminalIdFromEvt(evt, log_);
    if (id != terminalId) {
        log("[TerminalModel] Ignoring event for terminal " + std::to_string(id) + " (not mine)");
        return;
    }
    if (type == "opened") {
        const bool success = getSuccessFromEvt(evt, log_);
        const std::string message = evt.contains("message") ? asText(evt.at("message")) : std::string();
        const std::string serviceId = evt.contains("service_id") ? asText(evt.at("service_id")) : std::string("null");
        log(std::string("[TerminalModel] Terminal opened response: success=") + (success ? "true" : "false") +
            ", message=" + message + ", service_id=" + serviceId);
        if (!success) {
            writeToTerminal("Failed to open terminal: " + message + "\r\n");
            return;
        }
        terminalOpened_ = true;
        const auto replay = evt.find("replay_terminal_output");
        replayPendingData_ = (replay != evt.end() && replay->is_boolean() && replay->get<bool>()) ||
                             message == "Reconnected to existing terminal with pending output";
        if (!viewReady_ && terminal_->viewWidth() > 0 && terminal_->viewHeight() > 0) scheduleMarkViewReady();
        ui_engine::spawn(sendBufferedInput());
        // Kept terminals of this connection without a tab here.
        std::vector<int> restore;
        const auto kept = evt.find("persistent_sessions");
        auto parent = parent_.lock();
        if (kept != evt.end() && kept->is_array()) {
            for (const auto& item : *kept) {
                if (!item.is_number_integer() && !item.is_number_unsigned()) continue;
                const auto n = item.get<long long>();
                if (n < 1 || n > kMaxTerminalId) continue;
                if (parent && parent->terminalModels.count(static_cast<int>(n)) != 0) continue;
                if (std::find(restore.begin(), restore.end(), static_cast<int>(n)) != restore.end()) continue;
                restore.push_back(static_cast<int>(n));
                if (restore.size() == kMaxRestoredSessions) break;
            }
        }
        if (!restore.empty() && services_ && services_->windowId && services_->invokeWindowMethod) {
            nlohmann::ordered_json arg;
            arg["peer_id"] = peerId;
            arg["persistent_sessions"] = restore;
            services_->invokeWindowMethod(*services_->windowId, "restore_terminal_sessions", arg);
        }
    } else if (type == "data") {
        if (!evt.contains("data")) return;
        const bool replay = replayPendingData_;
        replayPendingData_ = false;
        try {
            const auto& data = evt.at("data");
            if (!data.is_string() && !data.is_array()) {
                log("[TerminalModel] Unknown data type: " + typeName(data));
                return;
            }
            std::string owned;
            std::string_view text;
            const auto encoding = evt.find("data_encoding");
            if (data.is_string() && encoding != evt.end() && encoding->is_string() &&
                encoding->get_ref<const std::string&>() == "base64") {
                text = base64Text(data.get_ref<const std::string&>());
            } else {
                owned = dataText(data, evt);
                text = owned;
            }
            if (!text.empty()) writeToTerminal(text, replay);
        } catch (const std::exception& e) {
            log(std::string("[TerminalModel] Failed to process terminal data: ") + e.what());
        }
    } else if (type == "closed") {
        const int code = getExitCodeFromEvt(evt, log_);
        log("[TerminalModel] Terminal " + std::to_string(terminalId) + " closed with exit code " + std::to_string(code));
        writeToTerminal("\r\nTerminal closed with exit code: " + std::to_string(code) + "\r\n");
        terminalOpened_ = false;
        notify();
        if (onTerminalClosed) onTerminalClosed();
    } else if (type == "error") {
        const std::string message = evt.contains("message") ? asText(evt.at("message")) : std::string("Unknown error");
        writeToTerminal("\r\nTerminal error: " + message + "\r\n");
    }
}

std::string TerminalModel::dataText(const nlohmann::json& data, const nlohmann::json& evt) {
    std::string bytes;
    if (data.is_array()) {
        bytes.reserve(data.size());
        for (const auto& b : data) {
            if (!b.is_number_integer() && !b.is_number_unsigned()) throw std::runtime_error("a byte value is not a number");
            const auto v = b.get<long long>();
            if (v < 0 || v > 255) throw std::runtime_error("a byte value is out of range");
            bytes.push_back(static_cast<char>(v));
        }
        return decoder_.decode(bytes);
    }
    const std::string& text = data.get_ref<const std::string&>();
    const auto encoding = evt.find("data_encoding");
    if (encoding != evt.end()) {
        const std::string enc = encoding->is_string() ? encoding->get<std::string>() : std::string();
        if (enc == "base64") return std::string(base64Text(text));
        if (enc != "utf8" && enc != "utf-8" && enc != "plain") log("[TerminalModel] Unknown data_encoding: " + asText(*encoding));
        return decoder_.decode(text);
    }
    // Without a stated encoding: canonical Base64, else the text itself.
    if (auto decoded = strictBase64(text)) return decoder_.decode(*decoded);
    return decoder_.decode(text);
}

void TerminalModel::handleTerminalData(std::string_view data) {
    if (disposed_) return;
    const bool replay = replayPendingData_;
    replayPendingData_ = false;
    try {
        const std::string_view text = base64Text(data);
        if (!text.empty()) writeToTerminal(text, replay);
    } catch (const std::exception& e) {
        log(std::string("[TerminalModel] Failed to process terminal data: ") + e.what());
    }
}

std::string_view TerminalModel::base64Text(std::string_view data) {
    if (!strictBase64(data, base64Bytes_)) throw std::runtime_error("\"data\" is not valid Base64");
    return decoder_.decode(base64Bytes_, decodedText_);
}

void TerminalModel::writeToTerminal(std::string_view text, bool suppressTerminalOutput) {
    if (viewReady_) {
        writeChunk(text, suppressTerminalOutput);
        return;
    }
    const std::size_t length = utf16Length(text);
    if (length >= kMaxBufferedOutput) {
        outputChunks_.assign(1, lastUtf16Units(text, kMaxBufferedOutput));
        outputChunkSuppress_.assign(1, suppressTerminalOutput);
        bufferedOutputLength_ = kMaxBufferedOutput;
        return;
    }
    outputChunks_.emplace_back(text);
    outputChunkSuppress_.push_back(suppressTerminalOutput);
    bufferedOutputLength_ += length;
    while (bufferedOutputLength_ > kMaxBufferedOutput && outputChunks_.size() >= 2) {
        bufferedOutputLength_ -= utf16Length(outputChunks_.front());
        outputChunks_.erase(outputChunks_.begin());
        outputChunkSuppress_.erase(outputChunkSuppress_.begin());
    }
}

void TerminalModel::writeChunk(std::string_view text, bool suppress) {
    if (!suppress) {
        terminal_->write(text);
        return;
    }
    const bool before = suppressTerminalOutput_;
    suppressTerminalOutput_ = true;
    try {
        terminal_->write(text);
    } catch (...) {
        suppressTerminalOutput_ = before;
        throw;
    }
    suppressTerminalOutput_ = before;
}

void TerminalModel::scheduleMarkViewReady() {
    if (disposed_ || viewReady_ || markViewReadyScheduled_) return;
    markViewReadyScheduled_ = true;
    auto weak = weak_from_this();
    auto run = [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->markViewReadyScheduled_ = false;
        if (!self->disposed_ && !self->viewReady_ && self->terminal_->viewWidth() > 0 && self->terminal_->viewHeight() > 0)
            self->markViewReady();
    };
    if (services_ && services_->afterNextFrame) services_->afterNextFrame(run);
    else run();
}

void TerminalModel::markViewReady() {
    if (viewReady_) return;
    viewReady_ = true;
    if (outputChunks_.empty()) return;
    log("[TerminalModel] Flushing " + std::to_string(bufferedOutputLength_) + " buffered chars (" +
        std::to_string(outputChunks_.size()) + " chunks)");
    auto chunks = std::move(outputChunks_);
    auto flags = std::move(outputChunkSuppress_);
    outputChunks_.clear();
    outputChunkSuppress_.clear();
    bufferedOutputLength_ = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) writeChunk(chunks[i], flags[i]);
}

void TerminalModel::onResize(int cols, int rows, int cellWidth, int cellHeight) {
    const std::string dims = std::to_string(cols) + "x" + std::to_string(rows) + " (pixel: " + std::to_string(cellWidth) +
                             "x" + std::to_string(cellHeight) + ")";
    if (cols < 1 || rows < 1 || cellWidth < 1 || cellHeight < 1) {
        log("[TerminalModel] Invalid terminal dimensions: " + dims);
        return;
    }
    log("[TerminalModel] Terminal resized to " + dims);
    if (onTerminalResize) onTerminalResize(cols, rows, cellWidth, cellHeight);
    if (!viewReady_) scheduleMarkViewReady();
    if (terminalOpened_) ui_engine::spawn(resizeOnPeer(rows, cols));
}

QCoro::Task<> TerminalModel::resizeOnPeer(int rows, int cols) {
    auto self = shared_from_this();
    auto parent = parent_.lock();
    if (!services_ || !parent) co_return;
    // No time limit: the answer ends with the engine at the latest.
    auto answer = co_await services_->core.sessionResizeTerminal(sessionId_, terminalId, rows, cols);
    if (!answer) log("[TerminalModel] Error resizing terminal: " + answer.error());
}

void TerminalModel::onEmulatorOutput(const std::string& data) {
    if (suppressTerminalOutput_ || disposed_) return;
    const bool ctrl = isCtrlModifierActive && isCtrlModifierActive();
    const bool alt = isAltModifierActive && isAltModifierActive();
    std::string payload =
        prepareTerminalInputPayload(data, ctrl, alt, terminal_->bracketedPasteMode(), TerminalInputSource::keyboard);
    if ((ctrl || alt) && shouldApplyTerminalInputModifiers(data)) {
        if (ctrl && onCtrlModifierApplied) onCtrlModifierApplied();
        if (alt && onAltModifierApplied) onAltModifierApplied();
    }
    send(std::move(payload));
}

void TerminalModel::send(std::string payload) {
    if (disposed_) return;
    if (terminalOpened_) {
        ui_engine::spawn(sendNow(std::move(payload)));
        return;
    }
    log("[TerminalModel] Terminal not opened yet, buffering input");
    if (inputBufferBytes_ + payload.size() > kMaxBufferedInput) {
        if (!inputDropNoticeShown_) {
            inputDropNoticeShown_ = true;
            writeToTerminal("\r\n[Input dropped: more than 1 MiB typed before the terminal opened]\r\n");
        }
        return;
    }
    inputBufferBytes_ += payload.size();
    inputBuffer_.push_back(std::move(payload));
}

QCoro::Task<> TerminalModel::sendNow(std::string payload) {
    auto self = shared_from_this();
    if (disposed_ || !services_) co_return;
    auto answer = co_await services_->core.sessionSendTerminalInput(sessionId_, terminalId, std::move(payload));
    if (!answer) log("[TerminalModel] Error sending terminal input: " + answer.error());
}

QCoro::Task<> TerminalModel::sendBufferedInput() {
    auto self = shared_from_this();
    auto items = std::move(inputBuffer_);
    inputBuffer_.clear();
    inputBufferBytes_ = 0;
    inputDropNoticeShown_ = false;
    for (auto& item : items) {
        if (disposed_ || !services_) break;
        auto answer = co_await services_->core.sessionSendTerminalInput(sessionId_, terminalId, std::move(item));
        if (!answer) log("[TerminalModel] Error sending buffered input: " + answer.error());
    }
    notify();
}

void TerminalModel::dispose() {
    if (disposed_) return;
    disposed_ = true;
    terminal_->onOutput = nullptr;
    terminal_->onResize = nullptr;
    isCtrlModifierActive = nullptr;
    onCtrlModifierApplied = nullptr;
    isAltModifierActive = nullptr;
    onAltModifierApplied = nullptr;
    onTerminalResize = nullptr;
    onTerminalClosed = nullptr;
    onClipboardWriteBlocked = nullptr;
    onClipboardWriteSucceeded = nullptr;
    inputBuffer_.clear();
    inputBufferBytes_ = 0;
    outputChunks_.clear();
    outputChunkSuppress_.clear();
    bufferedOutputLength_ = 0;
    markViewReadyScheduled_ = false;
    replayPendingData_ = false;
    listeners_.clear();
}

}  // namespace app
