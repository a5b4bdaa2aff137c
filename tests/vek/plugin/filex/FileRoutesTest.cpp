// File and folder operations and the hand-over routes of the front end, through the real service.
#include "vek/plugin/filex/ContainerPage.hpp"

#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using orv::test::ContainerPage;
using orv::test::MappedFolders;
using orv::test::readFile;
using orv::test::treeOf;
using web::json::value;

// Each test starts with two mapped types of entity Docs: Invoices on Documents, which holds a.txt,
// b.txt and the empty folder sub, and Archive on an empty folder.
class FileRoutesTest : public ContainerPage {
protected:
    FileRoutesTest()
    {
        map("Docs", "Invoices", root);
        map("Docs", "Archive", archive);
        put(root / "a.txt", "alpha");
        put(root / "b.txt", "beta");
        folders.make("Documents/sub");
    }

    // A body of entity Docs: `type` (and `from_type`) Invoices, `to_type` Archive unless given.
    static std::string members(const std::string& more, const std::string& to = "Archive",
                               const std::string& type = "Invoices")
    {
        // `more` is appended as it stands, so it must be empty or begin with a comma:
        // `,"filename":"x"` gives
        // {"entity":"Docs","from_type":"Invoices","to_type":"Archive","type":"Invoices","filename":"x"}.
        // from_type stays Invoices whatever `type` is.
        return R"({"entity":"Docs","from_type":"Invoices","to_type":")" + to + R"(","type":")" + type + "\"" + more + "}";
    }

    // Member initialisers run before the constructor body, so both folders exist by the time it
    // maps them.
    fs::path root = folders.make("Documents");
    fs::path archive = folders.make("Archive");
};

// A temporary folder on the memory file system, another one than the test's folders.
class SharedMemoryFolder {
public:
    SharedMemoryFolder()
    {
        // mkdtemp writes the final name into this buffer, so it must be a writable array. On
        // failure `path` stays empty, which the test checks before it uses the folder.
        char name[] = "/dev/shm/orv-filex-XXXXXX";
        if (::mkdtemp(name) != nullptr) {
            path = name;
            // mkdtemp creates the folder with mode 0700; this opens it for reading by other users.
            fs::permissions(path, fs::perms(0755));
            MappedFolders::giveToOwner(path);
        }
    }
    ~SharedMemoryFolder()
    {
        // The overload with an error code does not throw on a file system error, which a
        // destructor must not let out.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }

    fs::path path;
};

TEST_F(FileRoutesTest, OperationsTable)
{
    // The steps run in order on the same folders and build on each other: b.txt has to exist for
    // the first refusal before a later step moves it away, and the rename in sub needs the copy
    // made just before it. For copy-file, 301 means an existing target or a folder as source; 358
    // is a missing path, and 302 a create-dir that meets a file. Creating a folder that exists
    // succeeds, and without "recursive" a missing parent is an error.
    const struct {
        const char* route;
        std::string body;
        int code;
        const char* answeredPath;  // below the test's base folder
    } steps[] = {
        {"copy-file", members(R"(,"filename":"a.txt","new_filename":"b.txt")", "Invoices"), 301, nullptr},
        {"copy-file", members(R"(,"filename":"sub","new_filename":"sub2")"), 301, nullptr},
        {"copy-file", members(R"(,"filename":"a.txt","new_filename":"c.txt","to_rel_path":["missing"])"), 358, nullptr},
        {"copy-file", members(R"(,"filename":"nope","new_filename":"c.txt")"), 358, nullptr},
        {"copy-file", members(R"(,"filename":"a.txt","new_filename":"copy.txt")"), success, "Archive/copy.txt"},
        {"move-file", members(R"(,"filename":"b.txt")", "Archive"), success, "Archive/b.txt"},
        {"copy-file", members(R"(,"filename":"a.txt","new_filename":"a.txt","to_rel_path":["sub"])", "Invoices"), success, "Documents/sub/a.txt"},
        {"rename-file", members(R"(,"rel_path":["sub"],"filename":"a.txt","new_filename":"a.txt")"), success, "Documents/sub/a.txt"},
        {"create-dir", members(R"(,"rel_path":["sub"])"), success, "Documents/sub"},
        {"create-dir", members(R"(,"rel_path":["a.txt"])"), 302, nullptr},
        {"create-dir", members(R"(,"rel_path":["x","y"])"), 358, nullptr},
        {"create-dir", members(R"(,"rel_path":["x","y"],"recursive":true)"), success, "Documents/x/y"},
        {"create-dir", members(R"(,"rel_path":["z"],"recursive":false)"), success, "Documents/z"},
        {"exists-file", members(R"(,"rel_path":["a.txt"])"), success, nullptr},
        {"access-mode", members(R"(,"rel_path":["nope"])"), 358, nullptr},
        {"move-file", members(R"(,"filename":"nope")"), 358, nullptr},
        {"rename-file", members(R"(,"filename":"nope","new_filename":"x")"), 358, nullptr},
    };
    for (const auto& step : steps) {
        const auto answer = post(step.route, step.body);
        EXPECT_EQ(answer.code, step.code) << step.route << " " << step.body;
        // Steps without an expected path are the refusals and exists-file, which answers with a
        // boolean.
        if (answer.code == success && step.answeredPath != nullptr) {
            EXPECT_EQ(answer.data.at("path").as_string(), (folders.base() / step.answeredPath).string()) << step.body;
        }
    }
    // The refused copy left both files, the copies carry the bytes, the move took the source.
    EXPECT_EQ(readFile(root / "a.txt"), "alpha");
    EXPECT_EQ(readFile(archive / "copy.txt"), "alpha");
    EXPECT_EQ(readFile(root / "sub" / "a.txt"), "alpha");
    EXPECT_EQ(readFile(archive / "b.txt"), "beta");
    EXPECT_FALSE(fs::exists(root / "b.txt"));
    EXPECT_FALSE(fs::exists(archive / "sub2"));
    // Includes x, which was made only as the parent of y: folders created on the way must get the
    // owner too.
    for (const fs::path& made : {archive / "copy.txt", root / "x", root / "x" / "y", root / "z"}) {
        EXPECT_EQ(orv::test::fileOwner(made), MappedFolders::owner()) << made;
    }
    // Nothing hidden stays from the copies.
    EXPECT_EQ(treeOf(archive), (std::vector<std::string>{"b.txt", "copy.txt"}));

    // Move and rename replace what is at the target.
    put(root / "old.txt", "old");
    put(archive / "old.txt", "replaced");
    // copy-file answered 301 for an existing target above; move-file overwrites it.
    EXPECT_EQ(post("move-file", members(R"(,"filename":"old.txt")")).code, success);
    EXPECT_EQ(readFile(archive / "old.txt"), "old");
    put(root / "new.txt", "new");
    EXPECT_EQ(post("rename-file", members(R"(,"filename":"new.txt","new_filename":"a.txt")")).code, success);
    EXPECT_EQ(readFile(root / "a.txt"), "new");
    EXPECT_FALSE(fs::exists(root / "new.txt"));
}

TEST_F(FileRoutesTest, TestsAndAccessModes)
{
    put(root / "read-only.txt", "r");
    fs::permissions(root / "read-only.txt", fs::perms(0400));
    fs::permissions(folders.make("Documents/private"), fs::perms(0700));
    // exists-file is true for files only: a folder, a missing name and a path below a file are all
    // a plain false, not an error. access-mode, in contrast, answers 358 for a missing path in the
    // table above.
    const struct {
        const char* route;
        std::string body;
        const char* data;
    } cases[] = {
        {"exists-file", members(R"(,"rel_path":["a.txt"])"), "true"},
        {"exists-file", members(R"(,"rel_path":["sub"])"), "false"},
        {"exists-file", members(R"(,"rel_path":["missing"])"), "false"},
        {"exists-file", members(R"(,"rel_path":["a.txt","below"])"), "false"},
        // The words come from the owner bits, "rwx" only for exactly 0700 (the root is 0755).
        {"access-mode", members(""), "\"rw\""},
        {"access-mode", members(R"(,"rel_path":["private"])"), "\"rwx\""},
        {"access-mode", members(R"(,"rel_path":["read-only.txt"])"), "\"r\""},
        {"access-mode", members(R"(,"rel_path":["a.txt"])"), "\"rw\""},
    };
    for (const auto& c : cases) {
        const auto answer = post(c.route, c.body);
        ASSERT_EQ(answer.code, success) << c.body;
        // The data is compared as JSON text, so the expected words carry their quotes and the
        // booleans do not.
        EXPECT_EQ(answer.data.serialize(), c.data) << c.body;
    }
}

TEST_F(FileRoutesTest, MoveAcrossFileSystemsCopiesAndRemovesTheSource)
{
    // A rename cannot cross file systems, so the service has to copy and then delete. This is only
    // exercised if the folders of the test are not in /dev/shm themselves.
    SharedMemoryFolder shm;
    ASSERT_FALSE(shm.path.empty()) << "no folder in /dev/shm";
    map("Docs", "Memory", shm.path);
    // 3 << 20 is 3,145,728 bytes, 3 MiB, so that the copy handles more than a tiny file.
    const std::string bytes(3 << 20, 'q');
    put(root / "big.bin", bytes);
    const auto moved = post("move-file", members(R"(,"filename":"big.bin")", "Memory"));
    ASSERT_EQ(moved.code, success);
    EXPECT_EQ(moved.data.at("type").as_string(), "Memory");
    EXPECT_EQ(moved.data.at("path").as_string(), (shm.path / "big.bin").string());
    EXPECT_EQ(readFile(shm.path / "big.bin"), bytes);
    EXPECT_FALSE(fs::exists(root / "big.bin"));
    // The exact listing also shows that no partial or temporary file stays next to the target.
    EXPECT_EQ(treeOf(shm.path), std::vector<std::string>{"big.bin"});
    EXPECT_EQ(orv::test::fileOwner(shm.path / "big.bin"), MappedFolders::owner());

    // A folder does not cross: nothing changes.
    EXPECT_EQ(post("move-file", members(R"(,"filename":"sub")", "Memory")).code, 301);
    EXPECT_TRUE(fs::is_directory(root / "sub"));
    EXPECT_EQ(treeOf(shm.path), std::vector<std::string>{"big.bin"});
}

// Every route with a path refuses what would leave the root: 352 for the routes that write, 351
// for those that read, before anything is reached.
TEST_F(FileRoutesTest, HostilePathsAreRefusedOnEveryRoute)
{
    // A real file beside the two roots, and in each root a link "out" to its folder. So
    // "out/canary" and "../outside/canary" name something that exists, and their refusal cannot
    // come from a missing file.
    const fs::path outside = folders.make("outside");
    put(outside / "canary", "keep");
    // Both roots get the link because copy and move resolve names in the source and in the target
    // folder.
    for (const fs::path& folder : {root, archive}) {
        fs::create_directory_symlink(outside, folder / "out");
        MappedFolders::giveToOwner(folder / "out");
    }
    // Each row puts the hostile text into one field and keeps the others harmless, so the refusal
    // can be traced to that field. list-type-content and download-internal belong to the 352
    // group, upload-internal to the 351 group.
    const struct {
        const char* route;
        const char* members;  // "@" stands for the hostile text
        int code;
    } routes[] = {
        {"list-type-content", R"("rel_path":[@])", 352},
        {"file-info", R"("filename":@)", 351},
        {"file-info", R"("rel_path":[@],"filename":"x")", 351},
        {"file-count", R"("filename":@)", 351},
        {"copy-file", R"("filename":@,"new_filename":"c")", 352},
        {"copy-file", R"("filename":"a.txt","new_filename":@)", 352},
        {"copy-file", R"("from_rel_path":[@],"filename":"a.txt","new_filename":"c")", 352},
        {"copy-file", R"("filename":"a.txt","new_filename":"c","to_rel_path":[@])", 352},
        {"move-file", R"("filename":@)", 352},
        {"move-file", R"("filename":"a.txt","to_rel_path":[@])", 352},
        {"rename-file", R"("filename":@,"new_filename":"c")", 352},
        {"rename-file", R"("filename":"a.txt","new_filename":@)", 352},
        {"create-dir", R"("rel_path":[@],"recursive":true)", 352},
        {"exists-file", R"("rel_path":[@])", 351},
        {"access-mode", R"("rel_path":[@])", 351},
        {"download-internal", R"("filename":@)", 352},
        {"download-internal", R"("rel_path":[@],"filename":"x")", 352},
        {"upload-internal", R"("filename":@)", 351},
        {"upload-internal", R"("rel_path":[@],"filename":"canary")", 351},
    };
    const char* const hostile[] = {R"("..")",          R"("a/../../x")", R"("/etc/passwd")", R"("..\\x")",
                                   R"("a\u0000b")",    R"("out/canary")", R"("out")",        R"("../outside/canary")"};
    // Taken after the links are made and before the first request, so any difference at the end
    // comes from the requests.
    const auto rootBefore = treeOf(root);
    const auto archiveBefore = treeOf(archive);
    const auto outsideBefore = treeOf(outside);
    for (const auto& r : routes) {
        for (const char* text : hostile) {
            std::string more = r.members;
            // Replaces one "@", so a row must hold exactly one; with none, find() gives npos and
            // replace() throws. For "..", the text "rel_path":[@] becomes "rel_path":[".."]. The
            // 19 rows and 8 texts make 152 requests.
            more.replace(more.find('@'), 1, text);
            const std::string body = members("," + more);
            EXPECT_EQ(post(r.route, body).code, r.code) << r.route << " " << body;
        }
    }
    EXPECT_EQ(treeOf(root), rootBefore);
    EXPECT_EQ(treeOf(archive), archiveBefore);
    EXPECT_EQ(treeOf(outside), outsideBefore);
    // The tree comparison cannot be relied on to notice an overwritten file of the same name, so
    // the content is read as well.
    EXPECT_EQ(readFile(outside / "canary"), "keep");
}

TEST_F(FileRoutesTest, HandOverNamesTheFilesOfTheFrontEnd)
{
    // download-internal prepares the target: it creates the missing folders a and b and answers
    // the full path, but not the file itself. A name that already exists, such as a.txt below, is
    // accepted too.
    const auto download = post("download-internal", members(R"(,"filename":"new.pdf","rel_path":["a","b"])"));
    ASSERT_EQ(download.code, success);
    EXPECT_EQ(download.data.at("root").as_string(), root.string());
    EXPECT_EQ(download.data.at("full").as_string(), (root / "a" / "b" / "new.pdf").string());
    EXPECT_TRUE(fs::is_directory(root / "a" / "b"));
    EXPECT_EQ(orv::test::fileOwner(root / "a"), MappedFolders::owner());
    EXPECT_FALSE(fs::exists(root / "a" / "b" / "new.pdf"));
    EXPECT_EQ(post("download-internal", members(R"(,"filename":"a.txt")")).data.at("full").as_string(),
              (root / "a.txt").string());

    // An unknown type of a known entity is 356, an unknown entity 360. "Archive" is passed only to
    // reach the third parameter.
    EXPECT_EQ(post("download-internal", members(R"(,"filename":"x")", "Archive", "Nope")).code, 356);
    EXPECT_TRUE(fx.process().waitForLog("Type Nope does not exist"));
    EXPECT_EQ(post("download-internal", R"({"entity":"Nobody","type":"Invoices","filename":"x"})").code, 360);
    EXPECT_TRUE(fx.process().waitForLog("Entity Nobody does not exist"));

    const auto upload = post("upload-internal", members(R"(,"filename":"a.txt")"));
    ASSERT_EQ(upload.code, success);
    EXPECT_EQ(upload.data.at("root").as_string(), root.string());
    EXPECT_EQ(upload.data.at("full").as_string(), (root / "a.txt").string());
    // A folder is accepted here and its path answered; only a name that does not exist gives 358.
    EXPECT_EQ(post("upload-internal", members(R"(,"filename":"sub")")).data.at("full").as_string(), (root / "sub").string());
    EXPECT_EQ(post("upload-internal", members(R"(,"filename":"missing")")).code, 358);
    EXPECT_EQ(post("upload-internal", members(R"(,"filename":"a.txt")", "Archive", "Nope")).code, 356);
}

// As root, a copy or move between the folders of two users would hand one user's file to the
// other: refused.
TEST_F(FileRoutesTest, ServiceOfRootKeepsEachUsersFoldersApart)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "the owner rule applies to a service of root";
    }
    const fs::path others = folders.make("Others");
    // Any id other than that of the owner will do. Giving a folder away needs root, which the skip
    // above ensures.
    ASSERT_EQ(::chown(others.c_str(), MappedFolders::owner() - 1, MappedFolders::owner() - 1), 0);
    map("Docs", "Others", others);
    EXPECT_EQ(post("copy-file", members(R"(,"filename":"a.txt","new_filename":"c")", "Others")).code, 352);
    EXPECT_EQ(post("move-file", members(R"(,"filename":"a.txt")", "Others")).code, 352);
    EXPECT_TRUE(fs::is_empty(others));

    // A folder the owner may not write.
    const fs::path locked = folders.make("Locked");
    // Root could write here despite the mode, so the refusals below show that the rights of the
    // folder's owner are what counts.
    fs::permissions(locked, fs::perms(0555));
    map("Docs", "Locked", locked);
    EXPECT_EQ(post("copy-file", members(R"(,"filename":"a.txt","new_filename":"c")", "Locked")).code, 352);
    // Handing over this path would first need the folder "d" inside Locked, so the refusal must
    // come before anything is created.
    EXPECT_EQ(post("download-internal", members(R"(,"filename":"x","rel_path":["d"])", "Archive", "Locked")).code, 352);
    EXPECT_TRUE(fs::is_empty(locked));
}

}  // namespace
