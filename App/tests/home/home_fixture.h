#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QWidget>
#include <gtest/gtest.h>

#include "../cm/fake_cm.h"
#include "../frame/fake_frame_core.h"
#include "desktop/pages/connection_page.h"
#include "desktop/pages/desktop_home_page.h"
#include "fake_home_core.h"
#include "models/server_model.h"

namespace app::testing {

struct Connected {
    std::string id;
    bool fileTransfer = false, viewCamera = false, terminal = false, tcpTunneling = false;
    std::string loginMethod;
};

// The home page over a fake core and virtual time; connections asked for are recorded.
class Home : public ::testing::Test {
protected:
    TestEngine engine;
    CmFixture cm;
    ServerModel model{cm.services};
    std::shared_ptr<FakeHomeCore> core = std::make_shared<FakeHomeCore>();
    std::vector<Connected> connected;

    void SetUp() override {
        model.serverId = "123456789";
        model.passwordText = "a1b2c3";
        model.storedVerificationMethod = "use-both-passwords";
        core->scheduler = &engine.process->scheduler;
    }
    ui_engine::ManualScheduler& clock() { return engine.process->scheduler; }

    ConnectionPage::Options pageOptions() {
        ConnectionPage::Options o;
        o.core = core;
        o.peerArea = [](QWidget* parent) { return new QWidget(parent); };
        o.connect = [this](std::string id, bool ft, bool vc, bool term, bool tcp, std::string login) {
            connected.push_back({id, ft, vc, term, tcp, login});
        };
        return o;
    }
    std::unique_ptr<DesktopHomePage> home(bool withConnectionPage = false) {
        DesktopHomePage::Options o;
        o.core = core;
        o.serverModel = &model;
        if (withConnectionPage) {
            o.rightPane = [this](QWidget* parent) { return new ConnectionPage(*engine.context, pageOptions(), parent); };
        } else {
            o.rightPane = [](QWidget* parent) { return new QWidget(parent); };
        }
        auto page = std::make_unique<DesktopHomePage>(*engine.context, std::move(o));
        page->resize(900, 600);
        page->show();
        engine.run();
        return page;
    }
};

}  // namespace app::testing
