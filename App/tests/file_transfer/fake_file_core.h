#pragma once

// A file core that records what is asked of it: this computer's reads answer
// with the texts queued in `localAnswers`, job numbers with `jobIds` (then an
// error), and every job call lands in `calls` as one line.

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "models/file_model_core.h"

namespace app {

class FakeFileCore final : public FileCore {
public:
    std::vector<std::string> remoteReads;  // "path|hidden"
    std::vector<std::string> removalReads;
    std::vector<std::string> emptyDirReads;  // of the peer
    std::deque<CoreResult<std::string>> localAnswers;
    std::optional<std::string> sendError;
    std::deque<std::string> jobIds;
    std::vector<std::string> calls;
    std::set<std::int32_t> failingCancels;

    QCoro::Task<CoreResult<bool>> sessionReadRemoteDir(std::string, std::string path, bool hidden) override {
        remoteReads.push_back(path + (hidden ? "|h" : "|-"));
        if (sendError) co_return std::unexpected(*sendError);
        co_return true;
    }
    QCoro::Task<CoreResult<std::string>> sessionReadLocalDirSync(std::string, std::string, bool) override {
        co_return next();
    }
    QCoro::Task<CoreResult<bool>> sessionReadRemoteEmptyDirsRecursiveSync(std::string, std::string path,
                                                                          bool) override {
        emptyDirReads.push_back(path);
        co_return true;
    }
    QCoro::Task<CoreResult<std::string>> sessionReadLocalEmptyDirsRecursiveSync(std::string, std::string,
                                                                               bool) override {
        co_return next();
    }
    QCoro::Task<CoreResult<bool>> sessionReadDirToRemoveRecursive(std::string, std::int32_t id, std::string path,
                                                                  bool) override {
        removalReads.push_back(std::to_string(id) + ":" + path);
        co_return true;
    }
    CoreResult<std::string> mainGetCommonSync(const std::string& key) override {
        if (key != "transfer-job-id" || jobIds.empty()) return std::unexpected(std::string("no number"));
        auto id = jobIds.front();
        jobIds.pop_front();
        return id;
    }
    QCoro::Task<CoreResult<bool>> sessionAddJob(std::string, std::int32_t id, std::string path, std::string to,
                                                std::int32_t fileNum, bool hidden, bool isRemote) override {
        calls.push_back("add " + std::to_string(id) + " " + path + ">" + to + " #" + std::to_string(fileNum) +
                        (hidden ? " hidden" : "") + (isRemote ? " remote" : " local"));
        co_return true;
    }
    QCoro::Task<CoreResult<bool>> sessionResumeJob(std::string, std::int32_t id, bool isRemote) override {
        calls.push_back("resume " + std::to_string(id) + (isRemote ? " remote" : " local"));
        co_return true;
    }
    QCoro::Task<CoreResult<bool>> sessionCancelJob(std::string, std::int32_t id) override {
        calls.push_back("cancel " + std::to_string(id));
        if (failingCancels.contains(id)) co_return std::unexpected(std::string("gone"));
        co_return true;
    }
    QCoro::Task<CoreResult<bool>> sessionSetConfirmOverrideFile(std::string, std::int32_t id, std::int32_t fileNum,
                                                                bool needOverride, bool remember,
                                                                bool isUpload) override {
        calls.push_back("confirm " + std::to_string(id) + " #" + std::to_string(fileNum) +
                        (needOverride ? " override" : " skip") + (remember ? " remember" : "") +
                        (isUpload ? " upload" : " download"));
        co_return true;
    }
    QCoro::Task<CoreResult<bool>> sessionSendFiles(std::string, std::int32_t id, std::string path, std::string to,
                                                   bool hidden, bool isRemote, bool isDir) override {
        calls.push_back("send " + std::to_string(id) + " " + path + ">" + to + 
                        (hidden ? " hidden" : "") + (isRemote ? " remote" : " local") + (isDir ? " dir" : ""));
        co_return true;
    }
    QCoro::Task<CoreResult<bool>> sessionRemoveFile(std::string, std::int32_t id, std::string path,
                                                    std::int32_t fileNum, bool isRemote) override {
        calls.push_back("remove " + std::to_string(id) + " " + path + " #" + std::to_string(fileNum) +
                        (isRemote ? " remote" : " local"));
        co_return true;
    }
    QCoro::Task<CoreResult<bool>> sessionRemoveAllEmptyDirs(std::string, std::int32_t id, std::string path,
                                                            bool isRemote) override {
        calls.push_back("rmdirs " + std::to_string(id) + " " + path + (isRemote ? " remote" : " local"));
        co_return true;
    }
    QCoro::Task<CoreResult<bool>> sessionCreateDir(std::string, std::int32_t id, std::string path,
                                                   bool isRemote) override {
        calls.push_back("mkdir " + std::to_string(id) + " " + path + (isRemote ? " remote" : " local"));
        co_return true;
    }
    QCoro::Task<CoreResult<bool>> sessionRenameFile(std::string, std::int32_t id, std::string path,
                                                    std::string newName, bool isRemote) override {
        calls.push_back("rename " + std::to_string(id) + " " + path + ">" + newName +
                        (isRemote ? " remote" : " local"));
        co_return true;
    }
    QCoro::Task<CoreResult<std::string>> mainGetHomeDir() override { co_return home; }
    QCoro::Task<CoreResult<std::string>> sessionGetPeerOption(std::string, std::string name) override {
        co_return peerOptions[name];
    }
    QCoro::Task<CoreResult<bool>> sessionPeerOption(std::string, std::string name, std::string value) override {
        peerOptions[name] = value;
        calls.push_back("option " + name + "=" + value);
        co_return true;
    }

    std::string home = "/home/me";
    std::map<std::string, std::string> peerOptions;

private:
    CoreResult<std::string> next() {
        if (localAnswers.empty()) return std::unexpected(std::string("no answer"));
        auto a = localAnswers.front();
        localAnswers.pop_front();
        return a;
    }
};

}  // namespace app
