/*
 * Checks that a Plugin built from a plain class forwards its identity calls and owns that object.
 * Each fake holds a copy of one shared token, so the token's use count tells how many of them are
 * alive.
 */
#include "vek/plugin/Plugin.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using orv::vek::plugin::Plugin;

// A plain plug-in class: its identity and a token whose life shows the object's.
class FakePlugin {
public:
    FakePlugin(std::string id, std::shared_ptr<int> alive) : id_(std::move(id)), alive_(std::move(alive)) {}
    std::string id() const { return id_; }
    std::string name() const { return "Fake"; }
    std::string version() const { return "2.0.9"; }

private:
    std::string id_;
    std::shared_ptr<int> alive_;
};

TEST(Plugin, ForwardsIdentityAndOwnsThePluginUntilDestroyed)
{
    auto alive = std::make_shared<int>(0);
    std::vector<Plugin> plugins;
    plugins.emplace_back(FakePlugin("first", alive));
    plugins.emplace_back(FakePlugin("second", alive));
    // One count is the test's own and one belongs to each stored plug-in.
    EXPECT_EQ(alive.use_count(), 3);

    Plugin moved = std::move(plugins.front());
    EXPECT_EQ(moved.id(), "first");
    EXPECT_EQ(moved.name(), "Fake");
    EXPECT_EQ(moved.version(), "2.0.9");
    EXPECT_EQ(plugins.back().id(), "second");

    // Only the emptied-out element and "second" go here, so the test's token and the one in
    // `moved` remain.
    plugins.clear();
    EXPECT_EQ(alive.use_count(), 2);
}

}  // namespace
