#include "native_core/incoming_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "native_core/native_core.h"

namespace native_core {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using Fail = std::unexpected<std::string>;

constexpr std::chrono::milliseconds kStep{100};
constexpr std::chrono::milliseconds kActionGap{300};

// One component inside the folder: no separator, not "." or "..".
bool plainName(const std::string& n) {
    return !n.empty() && n != "." && n != ".." && n.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::expected<std::string, std::string> nameAt(const json& v, const std::string& key, const std::string& where) {
    if (!v.contains(key)) return std::string();
    if (!v[key].is_string() || !plainName(v[key].get<std::string>())) {
        return Fail(where + "." + key + " must be a file name without a path");
    }
    return v[key].get<std::string>();
}

std::expected<std::int64_t, std::string> numberAt(const json& v, const std::string& key, const std::string& where,
                                                  std::int64_t low, std::int64_t high) {
    if (!v[key].is_number_integer() || v[key].get<std::int64_t>() < low || v[key].get<std::int64_t>() > high) {
        return Fail(where + "." + key + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    }
    return v[key].get<std::int64_t>();
}

std::expected<void, std::string> onlyKeys(const json& v, const std::string& where, std::initializer_list<const char*> keys) {
    for (const auto& [k, _] : v.items()) {
        bool known = false;
        for (const char* allowed : keys) known |= k == allowed;
        if (!known) return Fail(where + ": unknown key \"" + k + "\"");
    }
    return {};
}

// What the client does, step by step, on the core's worker.
struct Run {
    NativeCore& core;
    IncomingFileClient client;
    std::uint64_t generation = 0;
    std::int64_t total = 0, done = 0;
    int source = -1, target = -1;
    fs::path part, final;

    ~Run() {
        if (source >= 0) ::close(source);
        if (target >= 0) ::close(target);
    }
    bool current() const { return core.generation() == generation; }
    void report(const char* kind, const json& record) {
        core.emit_global("cm", json{{"name", "cm_file_transfer_log"}, {kind, record.dump()}}.dump());
    }
    void transfer(bool finished) {
        json row = {{"connId", client.conn_id}, {"id", 1},          {"dataSource", final.string()},
                    {"isRemote", true},         {"totalSize", total}, {"finishedSize", done},
                    {"transferred", done},      {"done", finished}};
        report("transfer", json::array({row}));
    }
    void fail(const std::string& what) {
        std::fprintf(stderr, "[stand-in core] the incoming client stops: %s\n", what.c_str());
        std::fflush(stderr);
    }
};

void actions(std::shared_ptr<Run> run);

void uploadStep(std::shared_ptr<Run> run) {
    if (!run->current()) return;
    const std::int64_t chunk = std::max<std::int64_t>(1, run->client.upload->rate * kStep.count() / 1000);
    std::vector<char> buf(static_cast<std::size_t>(std::min(chunk, run->total - run->done)));
    const ssize_t got = buf.empty() ? 0 : ::read(run->source, buf.data(), buf.size());
    if (got < 0 || (got == 0 && run->done < run->total)) return run->fail("cannot read the upload's source");
    if (got > 0 && ::write(run->target, buf.data(), static_cast<std::size_t>(got)) != got) {
        return run->fail("cannot write " + run->part.string());
    }
    run->done += got;
    if (run->done < run->total) {
        run->transfer(false);
        run->core.schedule(kStep, [run] { uploadStep(run); });
        return;
    }
    ::close(run->target);
    run->target = -1;
    std::error_code ec;
    fs::rename(run->part, run->final, ec);
    if (ec) return run->fail("cannot rename " + run->part.string() + ": " + ec.message());
    run->transfer(true);
    run->core.schedule(kActionGap, [run] { actions(run); });
}

// The actions after the upload, each a little after the one before.
void actions(std::shared_ptr<Run> run) {
    if (!run->current()) return;
    auto& c = run->client;
    const fs::path folder = c.folder;
    std::vector<std::function<void()>> steps;
    if (!c.remove_file.empty()) {
        steps.push_back([run, p = folder / c.remove_file] {
            std::error_code e;
            if (!fs::is_regular_file(fs::symlink_status(p, e)) || !fs::remove(p, e)) return run->fail("cannot remove " + p.string());
            run->report("remove", {{"connId", run->client.conn_id}, {"id", 2}, {"path", p.string()}, {"dir", false}});
        });
    }
    if (!c.remove_dir.empty()) {
        // File by file, then the folder, as a client's removal of a tree arrives.
        steps.push_back([run, p = folder / c.remove_dir] {
            std::error_code e;
            if (!fs::is_directory(fs::symlink_status(p, e))) return run->fail("no folder " + p.string());
            std::vector<fs::path> files;
            for (auto it = fs::recursive_directory_iterator(p, e); !e && it != fs::recursive_directory_iterator(); it.increment(e)) {
                if (it->is_regular_file(e) && !it->is_symlink(e)) files.push_back(it->path());
            }
            int id = 10;
            for (const auto& f : files) {
                if (!fs::remove(f, e)) continue;
                run->report("remove", {{"connId", run->client.conn_id}, {"id", id++}, {"path", f.string()}, {"dir", false}});
            }
            fs::remove_all(p, e);
            if (e) return run->fail("cannot remove " + p.string() + ": " + e.message());
            run->report("remove", {{"connId", run->client.conn_id}, {"id", 3}, {"path", p.string()}, {"dir", true}});
        });
    }
    if (!c.create_dir.empty()) {
        steps.push_back([run, p = folder / c.create_dir] {
            std::error_code e;
            if (!fs::create_directory(p, e)) return run->fail("cannot create " + p.string());
            run->report("create_dir", {{"connId", run->client.conn_id}, {"id", 4}, {"path", p.string()}, {"dir", true}});
        });
    }
    if (c.rename) {
        steps.push_back([run, from = folder / c.rename->first, to = folder / c.rename->second, name = c.rename->second] {
            std::error_code e;
            if (fs::exists(fs::symlink_status(to, e))) return run->fail(to.string() + " exists");
            fs::rename(from, to, e);
            if (e) return run->fail("cannot rename " + from.string() + ": " + e.message());
            run->report("rename", {{"connId", run->client.conn_id}, {"path", from.string()}, {"newName", name}});
        });
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        run->core.schedule(kActionGap * static_cast<int>(i), [run, step = steps[i]] {
            if (run->current()) step();
        });
    }
}

void start(std::shared_ptr<Run> run) {
    if (!run->current()) return;
    const fs::path folder = run->client.folder;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return run->fail(folder.string() + " is not a folder");
    if (!run->client.upload) return actions(run);
    const auto& up = *run->client.upload;
    run->final = folder / up.name;
    run->part = folder / ("." + up.name + ".kestrova-part");
    run->source = ::open(up.source.c_str(), O_RDONLY | O_CLOEXEC);
    if (run->source < 0) return run->fail("cannot open " + up.source);
    const auto size = fs::file_size(up.source, ec);
    if (ec) return run->fail("cannot read the size of " + up.source);
    run->total = static_cast<std::int64_t>(size);
    run->target = ::open(run->part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (run->target < 0) return run->fail("cannot write " + run->part.string());
    run->transfer(false);
    run->core.schedule(kStep, [run] { uploadStep(run); });
}

}  // namespace

std::expected<IncomingFileClient, std::string> parse_incoming_file_client(const json& v, const std::string& where) {
    if (!v.is_object()) return Fail(where + " must be an object");
    if (auto k = onlyKeys(v, where, {"conn_id", "folder", "after_ms", "upload", "remove_file", "remove_dir", "create_dir", "rename"}); !k) {
        return Fail(k.error());
    }
    IncomingFileClient c;
    if (!v.contains("conn_id")) return Fail(where + ".conn_id is required");
    auto id = numberAt(v, "conn_id", where, 1, INT32_MAX);
    if (!id) return Fail(id.error());
    c.conn_id = static_cast<int>(*id);
    if (!v.contains("folder") || !v["folder"].is_string() || !fs::path(v["folder"].get<std::string>()).is_absolute()) {
        return Fail(where + ".folder must be an absolute path");
    }
    c.folder = v["folder"].get<std::string>();
    if (v.contains("after_ms")) {
        auto a = numberAt(v, "after_ms", where, 0, 3600000);
        if (!a) return Fail(a.error());
        c.after = std::chrono::milliseconds(*a);
    }
    if (v.contains("upload")) {
        const json& u = v["upload"];
        const std::string at = where + ".upload";
        if (!u.is_object()) return Fail(at + " must be an object");
        if (auto k = onlyKeys(u, at, {"source", "name", "rate"}); !k) return Fail(k.error());
        IncomingFileClient::Upload up;
        if (!u.contains("source") || !u["source"].is_string() || !fs::path(u["source"].get<std::string>()).is_absolute()) {
            return Fail(at + ".source must be an absolute path");
        }
        up.source = u["source"].get<std::string>();
        auto name = nameAt(u, "name", at);
        if (!name) return Fail(name.error());
        if (name->empty()) return Fail(at + ".name is required");
        up.name = *name;
        if (u.contains("rate")) {
            auto r = numberAt(u, "rate", at, 1, std::int64_t{1} << 40);
            if (!r) return Fail(r.error());
            up.rate = *r;
        }
        c.upload = std::move(up);
    }
    for (auto [key, field] : {std::pair{"remove_file", &c.remove_file}, std::pair{"remove_dir", &c.remove_dir},
                              std::pair{"create_dir", &c.create_dir}}) {
        auto n = nameAt(v, key, where);
        if (!n) return Fail(n.error());
        *field = *n;
    }
    if (v.contains("rename")) {
        const json& r = v["rename"];
        const std::string at = where + ".rename";
        if (!r.is_object()) return Fail(at + " must be {\"from\", \"to\"}");
        if (auto k = onlyKeys(r, at, {"from", "to"}); !k) return Fail(k.error());
        auto from = nameAt(r, "from", at);
        if (!from) return Fail(from.error());
        auto to = nameAt(r, "to", at);
        if (!to) return Fail(to.error());
        if (from->empty() || to->empty()) return Fail(at + " needs both \"from\" and \"to\"");
        c.rename = std::pair{*from, *to};
    }
    return c;
}

void run_incoming_file_client(NativeCore& core, IncomingFileClient client) {
    auto run = std::make_shared<Run>(core, std::move(client));
    run->generation = core.generation();
    const auto after = run->client.after;
    core.schedule(after, [run] { start(run); });
}

}  // namespace native_core
