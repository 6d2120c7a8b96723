/*
 * Sets up the environment for a run, drives the plug-in's entry point through an EditorHost and
 * gathers the results in an Outcome. The folder is declared first because the log path and the
 * environment guards are initialised from it, in order of declaration.
 */
#pragma once
// Runs the plug-in in this process against the stand-in application, with a
// rendezvous base of its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hostplugin/api/EditorPluginAPI.h"
#include "hostplugin/host/EditorHost.h"
#include "tests/hostplugin/HostTestSupport.h"

class HostRunFixture : public ::testing::Test {
protected:
    hosttest::TempDir dir;
    std::string logPath = dir.file("standin.log");
    hosttest::ScopedEnv base{"ORVELLA_IPC_BASE", dir.path().c_str()};
    hosttest::ScopedEnv app{"ORVELLA_APP_PATH", ORVELLA_STANDIN_PATH};
    hosttest::ScopedEnv log{"ORVELLA_STANDIN_LOG", logPath.c_str()};
    hosttest::ScopedEnv trace{"KVTRACE", nullptr};
    hosttest::ScopedEnv timeout{"ORVELLA_RUN_TIMEOUT", "20"};

    struct Outcome {
        int16 result = 0;
        std::string error;
        std::map<std::string, std::string> seen; // the stand-in's record
        piParam params{};
        DescriptorStore recorded;
        bool haveRecorded = false;
        std::vector<EditorHost::Request> requests;
    };

    Outcome run(EditorDocument& doc, const char* mode, EditorHost::Options options = {},
                std::vector<uint8_t> profile = {}, EditorHost::Faults faults = {},
                const std::function<void(EditorHost&)>& tweak = nullptr)
    {
        hosttest::ScopedEnv m("ORVELLA_STANDIN", mode);
        // Removes an earlier run's record, so that an empty seen means this run's application
        // wrote none.
        unlink(logPath.c_str());
        EditorHost host(doc, std::move(profile), options);
        host.faults = faults;
        // The tweak can change the host's record after construction but before the plug-in sees
        // it.
        if (tweak)
            tweak(host);
        Outcome o;
        o.result = host.run(PluginMain);
        o.error = host.errorText();
        o.seen = hosttest::readLog(logPath);
        // The values are copied out because the host ends with this function.
        if (const piParam* p = host.parameters())
            o.params = *p;
        o.haveRecorded = host.descriptorAfter(o.recorded);
        o.requests = host.requests;
        return o;
    }
};
