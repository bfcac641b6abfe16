#pragma once

#include <gmock/gmock.h>

#include <optional>

#include "platform/Platform.h"
#include "support/TempRoot.h"

/// The platform's services on a root that holds only keys and a cheap password hash.
class OnPlatform : public testing::Test {
protected:
    OnPlatform()
    {
        root.write("etc/conf/settings.xml", R"(<config name="nerb"><group name="security"><group name="passwordHash">
            <param name="MemoryKiB" value="8"/><param name="Passes" value="1"/></group></group></config>)");
        Nerb::Keys::create(root.path());
        platform.emplace(root.path());
    }

    /// Carries on as another installation.
    void drawNewKeys()
    {
        platform.reset();
        std::filesystem::remove(root.path() / "etc/security/keys");
        Nerb::Keys::create(root.path());
        platform.emplace(root.path());
    }

    Nerbsm::Testing::TempRoot root;
    std::optional<Nerb::Platform> platform;
};
