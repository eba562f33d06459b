// A running service in a scratch folder for one test, with the few ways
// tests reach it: a player's client, that player's credentials as an
// "Authorization" header line, and a raw request on its own connection.
#pragma once
#include "os/online/online.h"
#include "tests/online_service/raw_http.h"
#include "tests/online_service/service_process.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace kvservice {

class ServiceFixture : public ::testing::Test {
protected:
    // prefix names the scratch folder under /tmp; clientTimeoutMs bounds each client call.
    ServiceFixture(std::string prefix, int clientTimeoutMs = 5000)
        : m_prefix(std::move(prefix)), m_clientTimeoutMs(clientTimeoutMs)
    {
    }
    void SetUp() override
    {
        std::string tmpl = "/tmp/" + m_prefix + "_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
    }
    void TearDown() override
    {
        service.stop();
        std::filesystem::remove_all(root);
    }
    std::unique_ptr<Qd::OsServiceOnline> client(const std::string& name)
    {
        Qd::OsServiceOnlineOptions o;
        o.firstSignInWaitMs = 20000;
        o.persona = name;
        o.timeoutMs = m_clientTimeoutMs;
        auto c = Qd::osCreateServiceOnline(service.address(), root + "/" + name, o);
        EXPECT_TRUE(c->init()) << name;
        return c;
    }
    // The player's "Authorization" header line, from their settings file.
    std::string credentials(const std::string& name)
    {
        std::ifstream in(root + "/" + name + "/service.cfg");
        std::string line, user, token;
        while (std::getline(in, line)) {
            if (line.rfind("user = ", 0) == 0)
                user = line.substr(7);
            if (line.rfind("token = ", 0) == 0)
                token = line.substr(8);
        }
        return "Authorization: Bearer " + user + ":" + token + "\r\n";
    }
    std::string exchange(const std::string& request, int ms = 3000)
    {
        RawConnection c(service.port());
        EXPECT_TRUE(c.ok());
        c.send(request);
        return c.receive(ms, true);
    }

    std::string root;
    ServiceProcess service;

private:
    std::string m_prefix;
    int m_clientTimeoutMs;
};

} // namespace kvservice
