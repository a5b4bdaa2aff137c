/*
 * Exercises a wrapper that loads a shared library by absolute path, looks up functions in it and
 * gives it back once. Failures are captured as exception values and compared by message and tags,
 * among them a code from library:1 to library:4 that tells the kinds of failure apart. Whether the
 * library is really gone is asked of the dynamic loader itself, so those tests need a process in
 * which nothing else holds the test library.
 */
#include "framework/memory/Library.hpp"
#include "framework/memory/LibraryException.hpp"

#include "support/TempFolder.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using framework::memory::Library;
using framework::memory::LibraryException;

using add_function = int (*)(int, int);

// The macro comes from the build and has to be an absolute path, since the wrapper refuses
// relative ones.
const std::string test_library = ORV_TEST_LIBRARY_PATH;

// Whether the dynamic loader still holds the library (RTLD_NOLOAD loads nothing).
bool loaded(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        // A successful dlopen adds a reference even with RTLD_NOLOAD. Without this dlclose the
        // check itself would keep the library loaded.
        dlclose(handle);
    }
    return handle != nullptr;
}

std::string tag_value(const LibraryException& e, const std::string& tagName)
{
    for (const auto& [name, value] : e.tags()) {
        if (name == "framework::memory::LibraryException::" + tagName) {
            return value;
        }
    }
    // Differs from an empty value, so the test with an empty path can tell a tag that holds ""
    // from a tag that is absent.
    return "<absent>";
}

// Runs the action and returns its exception by value, so a test can examine several tags after the
// handler has ended. If nothing is thrown, the test is marked as failed and a placeholder lets the
// caller go on; exceptions of other types pass through.
template <class Action>
LibraryException raised(Action action)
{
    try {
        action();
    } catch (const LibraryException& e) {
        return e;
    }
    ADD_FAILURE() << "no LibraryException";
    return LibraryException("none");
}

TEST(Library, LoadsByAbsolutePathAndCallsAnExport)
{
    Library library(test_library);
    EXPECT_TRUE(library.isLoaded());
    EXPECT_EQ(library.loadFunction<add_function>("orv_test_add")(2, 3), 5);
}

TEST(Library, UnloadableFilesRaiseWithPathAndLoaderText)
{
    orv::test::TempFolder folder;
    orv::test::writeFile(folder / "not-a-library.so", "plain text");
    const struct {
        std::string path;
        std::string loaderText;
    } cases[] = {
        {(folder / "missing.so").string(), "No such file or directory"},
        {(folder / "not-a-library.so").string(), "not-a-library.so"},
    };
    for (const auto& c : cases) {
        const auto e = raised([&] { Library library(c.path); });
        EXPECT_STREQ(e.what(), "Failed to load library.");
        EXPECT_EQ(tag_value(e, "lib_name_tag"), c.path);
        EXPECT_EQ(tag_value(e, "system_error_code_tag"), "library:1");
        // Just a fragment is searched for, because the loader words the rest of the message.
        EXPECT_NE(tag_value(e, "system_error_message_tag").find(c.loaderText), std::string::npos)
            << tag_value(e, "system_error_message_tag");
    }
}

TEST(Library, RefusesRelativePathsEvenWhenTheLoaderCouldFindThem)
{
    // "libc.so.6" would be found through the search path; only absolute paths are loaded.
    for (const std::string path : {"libc.so.6", "./libc.so.6", ""}) {
        const auto e = raised([&] { Library library(path); });
        EXPECT_STREQ(e.what(), "Failed to load library.");
        EXPECT_EQ(tag_value(e, "lib_name_tag"), path);
        // Code 3, not the 1 of a failed load, shows that the path was turned down for its form.
        EXPECT_EQ(tag_value(e, "system_error_code_tag"), "library:3");
    }
}

TEST(Library, MissingOrHiddenExportRaisesWithItsName)
{
    Library library(test_library);
    // The hidden function is compiled into the library but not exported, so its lookup has to fail
    // just like that of a name that does not exist.
    for (const char* name : {"no_such_export", "orv_test_hidden"}) {
        const auto e = raised([&] { library.loadFunction<add_function>(name); });
        EXPECT_STREQ(e.what(), "Failed to load library function.");
        EXPECT_EQ(tag_value(e, "func_name_tag"), name);
        EXPECT_EQ(tag_value(e, "system_error_code_tag"), "library:2");
        EXPECT_NE(tag_value(e, "system_error_message_tag").find(name), std::string::npos);
    }
    EXPECT_TRUE(library.isLoaded());
}

TEST(Library, ReleasedLibraryNeverSearchesTheWholeProcess)
{
    Library library(test_library);
    library.release();
    // "malloc" exists in the process; a released library must not find it elsewhere.
    const auto e = raised([&] { library.loadFunction<void* (*)(unsigned long)>("malloc"); });
    // Code 4, not the 2 of a failed lookup, shows that the released state was noticed.
    EXPECT_EQ(tag_value(e, "system_error_code_tag"), "library:4");
}

TEST(Library, ReleaseTwiceOrReleaseThenDestroyFreesOnce)
{
    // The loader counts references for the whole process. If something already held the library
    // here, the final check could not succeed, so the test stops at once.
    ASSERT_FALSE(loaded(test_library));
    {
        Library first(test_library);
        Library second(test_library);
        first.release();
        first.release();
        // A second dlclose from `first` would have dropped the reference `second` holds.
        EXPECT_TRUE(loaded(test_library));
        EXPECT_EQ(second.loadFunction<add_function>("orv_test_add")(1, 1), 2);
    }
    EXPECT_FALSE(loaded(test_library));
}

TEST(Library, MoveHandsOverTheOneReference)
{
    {
        // One reference passes from source to target to assigned. The emptied objects must not
        // close it, and the end of the block then unloads the library.
        Library source(test_library);
        Library target(std::move(source));
        EXPECT_FALSE(source.isLoaded());
        Library assigned;
        assigned = std::move(target);
        EXPECT_FALSE(target.isLoaded());
        EXPECT_TRUE(loaded(test_library));
        EXPECT_EQ(assigned.loadFunction<add_function>("orv_test_add")(4, 4), 8);
    }
    EXPECT_FALSE(loaded(test_library));
}

}  // namespace
