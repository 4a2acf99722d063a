/*
 * Checks the file commands by calling them with a made-up host and a scratch folder, then
 * comparing the reply text and what is left on disk. A successful write answers "null", and a
 * failure gives the message of the system error or of the command. To see the moment of the sync,
 * an fsync defined here shares g_watch with the WatchSyncs guard: create the guard, run the
 * command, then read g_watch.seen. The working folder and the file-size limit belong to the whole
 * process, so the tests that change them set them back before checking results.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "command_set.h"
#include "moxilyn/file_io.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace moxilyn;
using moxtest::env_of;
using moxtest::read_file;
using moxtest::ScratchDir;
using moxtest::write_file;

namespace {

// The build folders named here do not exist, so nothing is found through them and the result
// depends on the variables the test passes in.
HostContext host_with(std::map<std::string, std::string> env) {
    return HostContext{std::nullopt, "/nonexistent/build", "/nonexistent/build/bin",
                       env_of(std::move(env))};
}

// The whole-file replace syncs its temporary file before the rename. This test program takes
// over fsync (the command library is linked statically, so its calls land here) to see what is
// synced at that moment and to make the sync fail; every other caller gets the real one.
struct SyncSeen {
    std::string path;      // the synced descriptor's file
    std::string contents;  // its contents then
    std::string target;    // the target's contents then
};

// The shared state between a test and the fsync below. While active is false, that fsync neither
// records nor fails on purpose.
struct SyncWatch {
    bool active = false;
    int fail_with = 0;  // errno to fail with, 0 for the real sync
    fs::path target;
    std::vector<SyncSeen> seen;
};

// A global, because fsync has a fixed signature and no other way to receive the test's wishes.
SyncWatch g_watch;

// Watches the syncs of one test; the real fsync again when it goes.
struct WatchSyncs {
    // Assigns a whole new value, so records from an earlier test are gone and seen starts empty.
    explicit WatchSyncs(const fs::path& target, int fail_with = 0) {
        g_watch = SyncWatch{true, fail_with, target, {}};
    }
    // Turns off the watching but keeps the records until the next guard. As a destructor it also
    // runs when an ASSERT leaves the test early.
    ~WatchSyncs() { g_watch.active = false; }
};

// On Linux the entry /proc/self/fd/N is a link to the file that descriptor N has open. readlink
// adds no terminating zero, so the length comes from its result; a failure gives an empty string.
std::string descriptor_path(int fd) {
    char buf[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

// Has to stand outside the unnamed namespace and have C linkage, otherwise it would not be the
// symbol that the command library's calls resolve to.
extern "C" int fsync(int fd) {
    using Fn = int (*)(int);
    // RTLD_NEXT asks for the next definition after this one, the C library's; calling fsync by
    // name would call this function again. The static keeps the lookup to the first call.
    static const Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fsync"));
    if (g_watch.active) {
        const std::string path = descriptor_path(fd);
        // Both files are read before the sync, and a sync set to fail is recorded too. What is
        // stored is therefore the state on disk at the moment the command asked for the sync.
        g_watch.seen.push_back({path, read_file(path), read_file(g_watch.target)});
        if (g_watch.fail_with != 0) {
            // Set after the reads above, which may change errno themselves, and just before
            // returning -1 as a failing system call does.
            errno = g_watch.fail_with;
            return -1;
        }
    }
    // A watched sync that is not meant to fail still reaches the disk like any other.
    return real(fd);
}

namespace {

TEST(LogPathRedirect, TableOfPaths) {
    const HostContext host = host_with({{"APPDATA", "/base"}});
    const std::string L = "/base/Quenwick 3D/logs/";
    struct Case {
        const char* path;
        std::string want;  // empty: unchanged
    };
    const std::vector<Case> cases = {
        {"C:\\build\\texdiag.log", L + "texdiag.log"},
        {"C:\\BUILD\\BUILD-ID.TXT", L + "build-id.txt"},
        {"C:\\Build\\Section-Audit.LOG", L + "section-audit.log"},
        {"C:\\build\\moxilyn-errors.log", L + "moxilyn-errors.log"},
        {"C:\\build\\sub\\run.log", L + "sub/run.log"},
        {"c:\\build\\.log", L + ".log"},
        {"C:\\build\\notes.txt", ""},
        {"C:\\build\\sub\\build-id.txt", ""},
        {"C:/build/x.log", ""},
        {"C:\\build/x.log", ""},
        {"D:\\build\\x.log", ""},
        {"C:\\buildx\\x.log", ""},
        {"c:\\build\\.lo", ""},
        {"/home/u/x.log", ""},
        // The rest stays inside the logs folder: "", "." and ".." parts are dropped.
        {"C:\\build\\..\\..\\etc\\evil.log", L + "etc/evil.log"},
        {"C:\\build\\.\\a\\\\b.log", L + "a/b.log"},
        {"C:\\build\\a/../b.log", L + "a/b.log"},
        {"C:\\build\\\\\\x.log", L + "x.log"},
        {"C:\\build\\..log", L + "..log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const fs::path got = log_path_redirect(c.path, host);
        // A path that is not redirected must come back exactly as given, with its letter case and
        // slashes.
        EXPECT_EQ(got.string(), c.want.empty() ? std::string(c.path) : c.want);
    }
}

TEST(LogsFolder, BaseIsTheFirstNonEmptyVariableThenTheTemporaryFolder) {
    struct Case {
        const char* claim;
        std::map<std::string, std::string> env;
        std::string base;
    };
    // APPDATA and XDG_STATE_HOME serve as the base as they stand, while HOME gets .local/state
    // added: /h gives /h/.local/state/Quenwick 3D/logs. An empty variable is skipped like one that
    // is not set.
    const std::vector<Case> cases = {
        {"APPDATA first", {{"APPDATA", "/a"}, {"XDG_STATE_HOME", "/x"}, {"HOME", "/h"}}, "/a"},
        {"then XDG_STATE_HOME", {{"XDG_STATE_HOME", "/x"}, {"HOME", "/h"}}, "/x"},
        {"then HOME with .local/state", {{"HOME", "/h"}}, "/h/.local/state"},
        {"an empty APPDATA counts as unset", {{"APPDATA", ""}, {"XDG_STATE_HOME", "/x"}}, "/x"},
        {"every one empty falls to HOME",
         {{"APPDATA", ""}, {"XDG_STATE_HOME", ""}, {"HOME", "/h"}},
         "/h/.local/state"},
        {"nothing set gives the temporary folder",
         {{"APPDATA", ""}, {"XDG_STATE_HOME", ""}, {"HOME", ""}},
         fs::temp_directory_path().string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.claim);
        EXPECT_EQ(logs_folder(host_with(c.env)), fs::path(c.base) / "Quenwick 3D" / "logs");
    }
}

TEST(TextFiles, RedirectedWritesLandInTheLogsFolderAndAppendsStayAppends) {
    ScratchDir dir;
    const HostContext host = host_with({{"XDG_STATE_HOME", dir.path().string()}});
    const fs::path logs = dir / "Quenwick 3D/logs";
    // The three writes and the read below spell the path in different letter case, yet they must
    // meet in one file, since the redirected part is put in lower case.
    EXPECT_EQ(write_text_file("C:\\build\\sub\\Run.log", "one\n", host).text, "null");
    EXPECT_EQ(append_text_file("C:\\build\\sub\\Run.log", "two", host).text, "null");
    EXPECT_EQ(append_text_file("C:\\build\\sub\\RUN.LOG", "three", host).text, "null");
    // An append adds nothing of its own: "two" and "three" join because neither ends in a newline.
    EXPECT_EQ(read_file(logs / "sub/run.log"), "one\ntwothree");
    const auto back = read_text_file("c:\\BUILD\\sub\\run.log", host);
    // The reply is a JSON string, so the newline in the file comes back as a backslash and an n,
    // inside quotes.
    EXPECT_EQ(back.text, "\"one\\ntwothree\"");
}

TEST(TextFiles, WritesCreateFoldersReplaceAndReadBack) {
    ScratchDir dir;
    const HostContext host = host_with({});
    // None of the folders a, b and c exists yet, so the write has to create them.
    const fs::path deep = dir / "a/b/c/side.bim.json";
    EXPECT_EQ(write_text_file(deep, "{\"v\":1}", host).status, CommandStatus::ok);
    EXPECT_EQ(read_file(deep), "{\"v\":1}");
    // Shorter than what it replaces, so leftover bytes of the old contents would show.
    EXPECT_EQ(write_text_file(deep, "x", host).status, CommandStatus::ok);
    EXPECT_EQ(read_file(deep), "x");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "a/b/c"), fs::directory_iterator()), 1);
    EXPECT_EQ(append_text_file(dir / "new/append.txt", "first", host).text, "null");
    EXPECT_EQ(read_file(dir / "new/append.txt"), "first");

    write_file(dir / "bom.txt", "\xEF\xBB\xBFhi");
    // The byte order mark is part of the contents: its three bytes are passed on, not stripped.
    EXPECT_EQ(read_text_file(dir / "bom.txt", host).text, "\"\xEF\xBB\xBFhi\"");
    // The byte C3 opens a two-byte UTF-8 character, and the file ends before the second byte.
    write_file(dir / "bad.txt", "ok\xC3");
    EXPECT_EQ(read_text_file(dir / "bad.txt", host).text, "stream did not contain valid UTF-8");
    EXPECT_EQ(read_text_file(dir.path(), host).text, "Is a directory (os error 21)");
    // A plain file standing where a folder is needed, so the folder for under.txt cannot be made.
    write_file(dir / "file", "");
    EXPECT_EQ(write_text_file(dir / "file/under.txt", "x", host).text,
              "Not a directory (os error 20)");
}

TEST(TextFiles, ReplacingKeepsPermissionsAndWritesThroughLinks) {
    ScratchDir dir;
    const HostContext host = host_with({});
    write_file(dir / "real.txt", "old");
    ::chmod((dir / "real.txt").c_str(), 0640);
    fs::create_symlink(dir / "real.txt", dir / "link.txt");
    // Renaming over the link's own name would turn the link into a plain file and leave real.txt
    // old. The target has to be resolved first, and the two checks below cover both halves.
    EXPECT_EQ(write_text_file(dir / "link.txt", "new", host).status, CommandStatus::ok);
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(read_file(dir / "real.txt"), "new");
    struct stat st {};
    ::stat((dir / "real.txt").c_str(), &st);
    // The mask drops the file-type bits. 0640 differs from the 0644 that new files commonly get,
    // so it must have been carried over from the old file.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    fs::create_directories(dir / "folder");
    EXPECT_EQ(write_binary_file(dir / "folder", {1}).text, "Is a directory (os error 21)");
}

// Where a replacement lands, for every writer that renames a whole file over another: through
// a link to the file it names, with that file's permission bits; a folder is refused.
TEST(TextFiles, AReplacementLandsOnTheFileALinkNamesAndKeepsItsPermissions) {
    ScratchDir dir;
    // The resolved target is expected without links in it, so the scratch folder is made canonical
    // in case the temporary folder is itself reached through a link.
    const fs::path real = fs::canonical(dir.path()) / "real.txt";
    write_file(real, "old");
    ::chmod(real.c_str(), 0640);
    fs::create_symlink(real, dir / "link.txt");
    // A relative link counts from the folder it lies in, not from the working folder.
    fs::create_symlink("link.txt", dir / "link-to-link.txt");
    fs::create_symlink(dir / "gone", dir / "dangling");
    fs::create_directories(dir / "folder");
    fs::create_symlink(dir / "folder", dir / "folder-link");
    struct Case {
        const char* claim;
        fs::path path;
        std::optional<std::string> err;
        fs::path lands;
        std::optional<mode_t> mode;
    };
    // An empty mode means there was no file to copy permissions from: a new name, or a dangling
    // link, where the link itself gets replaced and its missing target is not created. Cases with
    // an error give no landing place.
    const Case cases[] = {
        {"a plain file keeps its mode", real, std::nullopt, real, 0640},
        {"a link lands on its file", dir / "link.txt", std::nullopt, real, 0640},
        {"a chain of links too", dir / "link-to-link.txt", std::nullopt, real, 0640},
        {"a new name stays as named", dir / "new.txt", std::nullopt, dir / "new.txt", std::nullopt},
        {"a dangling link is replaced itself", dir / "dangling", std::nullopt, dir / "dangling",
         std::nullopt},
        {"a folder is refused", dir / "folder", "Is a directory (os error 21)", {}, {}},
        {"a link to a folder too", dir / "folder-link", "Is a directory (os error 21)", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.claim);
        ReplaceTarget got;
        EXPECT_EQ(resolve_replace_target(c.path, got), c.err);
        // After a refusal the contents of got mean nothing, so they are not compared.
        if (c.err) continue;
        EXPECT_EQ(got.path, c.lands);
        EXPECT_EQ(got.mode, c.mode);
    }
    // The hidden name is a dot, the file name and the suffix, in the same folder. A rename works
    // only within one file system, which staying beside the target ensures.
    EXPECT_EQ(hidden_path_beside(real, ".x"), real.parent_path() / ".real.txt.x");
}

TEST(TextFiles, AFolderThatRefusesNewFilesStillLetsAWritableFileBeReplaced) {
    // Only root can give the file away and change user, and root itself is not held back by the
    // folder's permissions, so the case has to be played as another user.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
    ScratchDir dir;
    ::chmod(dir.path().c_str(), 0755);
    // The folder belongs to root with mode 0755, so user 65534 may enter it but not create a
    // temporary file there. Once it owns f.txt it can still write that file, so the command has to
    // fall back to writing in place.
    write_file(dir / "f.txt", "old");
    ::chown((dir / "f.txt").c_str(), 65534, 65534);
    // Giving up root cannot be undone within the process, so a child does it and reports through
    // its exit code: 0 for a write that worked, 1 for one that failed, 2 if the user could not be
    // changed.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const auto r = write_text_file(dir / "f.txt", "new", host_with({}));
        ::_exit(r.status == CommandStatus::ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code, so both conditions are needed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(dir / "f.txt"), "new");
}

// A write that fails part way (the file-size limit stands in for a full disk) keeps the old
// contents and leaves no temporary file; an append keeps what it managed to write; a new
// elevation file is removed again, so a retry is not refused.
TEST(TextFiles, AFailedReplaceLeavesTheOldFileWhole) {
    ScratchDir dir;
    const HostContext host = host_with({});
    write_file(dir / "model.bim.json", "good");
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Lowers just the soft limit; with the hard one left alone, the old value can be put back.
    // With SIGXFSZ ignored, a write past byte 1000 fails with an error, where the signal would
    // otherwise end the whole test program.
    small.rlim_cur = 1000;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const auto text = write_text_file(dir / "model.bim.json", std::string(5000, 'x'), host);
    const auto bin = write_binary_file(dir / "model.bin", std::vector<uint8_t>(5000, 1));
    // Runs after the failed replace on the same file, so it also depends on that replace having
    // left "good" in place.
    const auto app = append_text_file(dir / "model.bim.json", std::string(5000, 'y'), host);
    const auto elev =
        write_new_elevation_file((dir / "E1.dxf").string(), std::vector<uint8_t>(5000, 'z'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Checked once the limit is back, since it applies to any file this process writes, including
    // a test report.
    EXPECT_EQ(text.text, "File too large (os error 27)");
    EXPECT_EQ(bin.text, "File too large (os error 27)");
    EXPECT_EQ(app.text, "File too large (os error 27)");
    EXPECT_EQ(elev.text, "File too large (os error 27)");
    EXPECT_FALSE(fs::exists(dir / "E1.dxf"));
    // The append starts after the 4 bytes of "good", and the limit allows 1000 in all, so 996 of
    // the 5000 bytes get in.
    EXPECT_EQ(read_file(dir / "model.bim.json"), "good" + std::string(996, 'y'));
    EXPECT_FALSE(fs::exists(dir / "model.bin"));
    // The one entry left is model.bim.json, so neither a temporary file nor a half-written output
    // remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(BinaryFiles, WrittenExactlyWhereNamedNeverRedirected) {
    ScratchDir dir;
    const fs::path cwd = fs::current_path();
    // On Linux a backslash is an ordinary character, so the name used below is a relative one with
    // no folders in it. The working folder is moved so that the file lands in the scratch folder.
    fs::current_path(dir.path());
    const auto r = write_binary_file("C:\\build\\x.log", {65});
    fs::current_path(cwd);
    EXPECT_EQ(r.text, "null");
    EXPECT_EQ(read_file(dir / "C:\\build\\x.log"), "A");
    write_file(dir / "e.bin", "old");
    // Writing no bytes is still a write: an existing file is emptied, and below, a missing one is
    // created along with its folder.
    EXPECT_EQ(write_binary_file(dir / "e.bin", {}).text, "null");
    EXPECT_EQ(read_file(dir / "e.bin"), "");
    EXPECT_EQ(write_binary_file(dir / "n/empty.bin", {}).text, "null");
    EXPECT_TRUE(fs::exists(dir / "n/empty.bin"));
}

TEST(ElevationOutputs, CheckRefusesTheFirstExistingPath) {
    ScratchDir dir;
    write_file(dir / "out/KEY_PLAN.png", "png");
    const std::string d = dir.path().string();
    // A.dxf does not exist, so the check moves on and names the second path, the first one found
    // to exist.
    EXPECT_EQ(check_elevation_outputs({d + "/out/A.dxf", d + "/out/KEY_PLAN.png"}).text,
              "Không ghi đè tệp đã tồn tại: " + d + "/out/KEY_PLAN.png");
    EXPECT_EQ(check_elevation_outputs({d + "/none/A.dxf", d + "/none/KEY_PLAN.png"}).text, "null");
    // A folder counts as an existing output too.
    EXPECT_EQ(check_elevation_outputs({d + "/out"}).text,
              "Không ghi đè tệp đã tồn tại: " + d + "/out");
    fs::create_symlink(dir / "gone", dir / "dangling");
    // The link's target is missing, but the name itself is taken, and creating a new file there
    // would be refused, so the link alone counts as existing.
    EXPECT_EQ(check_elevation_outputs({d + "/dangling"}).text,
              "Không ghi đè tệp đã tồn tại: " + d + "/dangling");
    // A link to itself can never be resolved. That does not say whether x.dxf exists, so it is
    // reported as an error with the path, not taken as a free name.
    fs::create_symlink(dir / "loop", dir / "loop");
    EXPECT_EQ(check_elevation_outputs({d + "/loop/x.dxf"}).text,
              "check output " + d + "/loop/x.dxf: Too many levels of symbolic links (os error 40)");
    // The parent is a plain file, so nothing can exist below it, and the check counts the path as
    // absent.
    EXPECT_EQ(check_elevation_outputs({d + "/out/KEY_PLAN.png/x"}).text, "null");
    EXPECT_EQ(check_elevation_outputs({}).text, "null");
}

TEST(ElevationOutputs, WriteNewNeverOverwrites) {
    ScratchDir dir;
    const std::string p = (dir / "new/folder/E1.dxf").string();
    EXPECT_EQ(write_new_elevation_file(p, {'a', 'b'}).text, "null");
    // The second write must fail without touching the first one's bytes, which the next line reads
    // back.
    EXPECT_EQ(write_new_elevation_file(p, {'c'}).text, "File exists (os error 17)");
    EXPECT_EQ(read_file(p), "ab");
    EXPECT_EQ(write_new_elevation_file((dir / "empty.png").string(), {}).text, "null");
    EXPECT_EQ(read_file(dir / "empty.png"), "");
}

// A drawing that failed half-way is taken back; nothing else can be removed that way.
TEST(ElevationOutputs, DiscardRemovesOnlyFilesThisProcessCreated) {
    ScratchDir dir;
    const std::string mine = (dir / "A1_NORTH.dxf").string();
    const std::string theirs = (dir / "old.dxf").string();
    write_file(theirs, "keep");
    // The file exists and could be removed, but this process did not create it, so the request is
    // refused before anything is deleted.
    EXPECT_EQ(discard_elevation_file(theirs).text,
              "not an elevation file written by this viewer: " + theirs);
    EXPECT_EQ(read_file(theirs), "keep");
    EXPECT_EQ(write_new_elevation_file(mine, {'0', '\n'}).text, "null");
    EXPECT_EQ(discard_elevation_file(mine).text, "null");
    EXPECT_FALSE(fs::exists(mine));
    // Once discarded it is not ours any more: a file of that name made later stays.
    write_file(mine, "later");
    EXPECT_EQ(discard_elevation_file(mine).text,
              "not an elevation file written by this viewer: " + mine);
    EXPECT_EQ(read_file(mine), "later");
    // A failed create-new write made nothing of ours.
    EXPECT_EQ(write_new_elevation_file(theirs, {'x'}).text, "File exists (os error 17)");
    EXPECT_EQ(discard_elevation_file(theirs).text,
              "not an elevation file written by this viewer: " + theirs);
    // Already gone (removed by someone else) is fine.
    const std::string gone = (dir / "gone.dxf").string();
    EXPECT_EQ(write_new_elevation_file(gone, {}).text, "null");
    // Removed behind the command's back: the path is still on record, so the discard goes through
    // and finds its work already done.
    fs::remove(gone);
    EXPECT_EQ(discard_elevation_file(gone).text, "null");
}

TEST(InspectDxf, CountsEntitiesLayersAndWarnings) {
    // A DXF is read as pairs of lines, a code and its value. LINE, POLYLINE and "LWPOLYLINE " make
    // 3; VERTEX and the lower-case "line" do not count. Blanks around codes and after type names
    // are ignored, but layer names keep theirs, as in "SECTION-CUT  ". The LAYER under code 2
    // names the table and is no layer. A 999 comment is a warning if it holds "warn" in any letter
    // case, and the last code, with no value after it, adds nothing.
    const std::string dxf =
        "999\nWarning: hidden lines approximated\n"
        "  0\nSECTION\n  2\nTABLES\n"
        "  0\nTABLE\n  2\nLAYER\n"
        "  0\nLAYER\n  2\n0\n"
        "  0\nLAYER  \n  2\nSECTION-CUT  \n"
        " 0\nLAYER\n2\nSECTION-VIEW\n"
        "  0\nENDTAB\n"
        "999\nall good\n"
        "  0\nLINE\n  8\nSECTION-CUT\n"
        "  0\nPOLYLINE\n  0\nVERTEX\n  0\nVERTEX\n  0\nSEQEND\n"
        "  0\nLWPOLYLINE \n"
        "  0\nline\n"
        "999\nsome WARNings here\n"
        "  0\nEOF\n"
        "  2";
    ScratchDir dir;
    write_file(dir / "unix.dxf", dxf);
    std::string crlf;
    // The same drawing with CRLF line ends must give the same answer, so the carriage return is
    // taken off while the blanks in layer names stay.
    for (char c : dxf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    write_file(dir / "dos.dxf", crlf);
    const std::string want_tail =
        R"(","polyline":3,"layer":["0","SECTION-CUT  ","SECTION-VIEW"],)"
        R"("warnings":["Warning: hidden lines approximated","some WARNings here"]})";
    for (const char* name : {"unix.dxf", "dos.dxf"}) {
        SCOPED_TRACE(name);
        const std::string p = (dir / name).string();
        EXPECT_EQ(inspect_dxf(p).text, "{\"file\":\"" + p + want_tail);
    }
    write_file(dir / "empty.dxf", "");
    EXPECT_EQ(inspect_dxf((dir / "empty.dxf").string()).text,
              "{\"file\":\"" + (dir / "empty.dxf").string() +
                  R"(","polyline":0,"layer":[],"warnings":[]})");
    // The bad byte sits in a comment that no count needs, yet the whole file is refused, because
    // the text is checked as a whole.
    write_file(dir / "bad.dxf", "  0\nLINE\n999\n\xff\n");
    EXPECT_EQ(inspect_dxf((dir / "bad.dxf").string()).text, "stream did not contain valid UTF-8");
    EXPECT_EQ(inspect_dxf(dir.path().string()).text, "Is a directory (os error 21)");
}

TEST(ProbeConfig, TableOfEnvironments) {
    struct Case {
        const char* claim;
        std::map<std::string, std::string> env;
        const char* want;
    };
    // The answer is an array with a fixed place for each of the 14 variables, an unset one reading
    // as "". The third, MOXV_WAIT, is a number: one optional plus and then digits, with 25 for
    // anything else. 18446744073709551615 is the largest 64-bit value and must keep its last
    // digit; one more overflows and gives 25 again.
    const std::vector<Case> cases = {
        {"nothing set", {}, R"(["","",25,"","","","","","","","","","",""])"},
        {"every variable in its place",
         {{"MOXV_OPEN", "o"},
          {"MOXV_SHOT", "s"},
          {"MOXV_WAIT", "7"},
          {"MOXV_ZOOM", "z"},
          {"MOXV_ORBIT", "r"},
          {"MOXV_TARGET", "1,2,3"},
          {"MOXV_DIST", "d"},
          {"MOXV_LAYOUT", "l"},
          {"MOXV_SELFTEST", "t"},
          {"MOXV_EXPORT", "e"},
          {"MOXV_PERF", "p"},
          {"MOXV_LEVEL", "L01"},
          {"MOXV_BIMTEST", "b"},
          {"MOXV_CAMTRACE", "c"}},
         R"(["o","s",7,"z","r","1,2,3","d","l","t","e","p","L01","b","c"])"},
        {"+40 is 40", {{"MOXV_WAIT", "+40"}}, R"(["","",40,"","","","","","","","","","",""])"},
        {"0 is 0", {{"MOXV_WAIT", "0"}}, R"(["","",0,"","","","","","","","","","",""])"},
        {"the largest 64-bit value",
         {{"MOXV_WAIT", "18446744073709551615"}},
         R"(["","",18446744073709551615,"","","","","","","","","","",""])"},
        {"one more overflows",
         {{"MOXV_WAIT", "18446744073709551616"}},
         R"(["","",25,"","","","","","","","","","",""])"},
        {"21 digits",
         {{"MOXV_WAIT", "100000000000000000000"}},
         R"(["","",25,"","","","","","","","","","",""])"},
        {"trailing blank",
         {{"MOXV_WAIT", "40 "}},
         R"(["","",25,"","","","","","","","","","",""])"},
        {"minus", {{"MOXV_WAIT", "-5"}}, R"(["","",25,"","","","","","","","","","",""])"},
        {"fraction", {{"MOXV_WAIT", "4.5"}}, R"(["","",25,"","","","","","","","","","",""])"},
        {"lone plus", {{"MOXV_WAIT", "+"}}, R"(["","",25,"","","","","","","","","","",""])"},
        {"two pluses", {{"MOXV_WAIT", "++4"}}, R"(["","",25,"","","","","","","","","","",""])"},
        {"empty", {{"MOXV_WAIT", ""}}, R"(["","",25,"","","","","","","","","","",""])"},
        {"backslashes are escaped, UTF-8 kept, solidus not escaped",
         {{"MOXV_OPEN", "C:\\m\\nhà/x.glb"}},
         R"(["C:\\m\\nhà/x.glb","",25,"","","","","","","","","","",""])"},
        {"control characters",
         {{"MOXV_SHOT", "a\tb\nc\x01\x1f\"q\"\b\f\r"}},
         R"(["","a\tb\nc\u0001\u001f\"q\"\b\f\r",25,"","","","","","","","","","",""])"},
        {"a value that is not UTF-8 reads as empty",
         {{"MOXV_OPEN", "\xff"}, {"MOXV_WAIT", "9\xff"}},
         R"(["","",25,"","","","","","","","","","",""])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.claim);
        // Compared as text, not as parsed JSON, so the order, the escapes and the way the number
        // is written are all pinned.
        EXPECT_EQ(probe_config(host_with(c.env)).text, c.want);
    }
}

TEST(ReplaceSync, TheTemporaryFileHoldsAllTheNewBytesWhenSyncedAndTheOldFileIsStillThere) {
    ScratchDir dir;
    const fs::path target = dir / "model.bim.json";
    write_file(target, "old");
    // 3 MiB and 17 bytes, 3145745 in all: long enough to need more than one pass through a buffer
    // of common size, with an odd tail that would show if it were dropped.
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    // The pattern repeats every 26 bytes, which is no divisor of a power of two, so a block
    // written twice or in the wrong place breaks it.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    {
        WatchSyncs watch(target);
        ASSERT_EQ(write_text_file(target, bytes, host_with({})).text, "null");
        // Exactly one sync for the whole replace, and seen[0] is read next, so a different count
        // has to stop the test.
        ASSERT_EQ(g_watch.seen.size(), 1u);
        const SyncSeen& s = g_watch.seen[0];
        // The path read from /proc has its links resolved, so the scratch folder is made canonical
        // before comparing.
        EXPECT_EQ(fs::path(s.path).parent_path(), fs::canonical(dir.path()));
        EXPECT_EQ(fs::path(s.path).filename().string().rfind(".model.bim.json.tmp-", 0), 0u)
            << s.path;
        // Compared inside EXPECT_TRUE, so that a failure prints the size and not megabytes of
        // letters.
        EXPECT_TRUE(s.contents == bytes) << "synced " << s.contents.size() << " bytes";
        // The old contents are still under the real name at the sync, so the rename comes after
        // it: a crash in between leaves the old file.
        EXPECT_EQ(s.target, "old");
    }
    EXPECT_TRUE(read_file(target) == bytes);
}

// A sync that fails (a disk that reports the lost write late) is the command's failure: the
// old file stays whole, a new one is not created, and no temporary file is left.
TEST(ReplaceSync, AFailedSyncIsAnErrorThatLeavesTheOldFileAndNoTemporary) {
    ScratchDir dir;
    const fs::path target = dir / "model.bim.json";
    write_file(target, "good");
    {
        // From here each sync in this block is recorded and then fails with EIO, without reaching
        // the real one.
        WatchSyncs watch(target, EIO);
        EXPECT_EQ(write_text_file(target, "new contents", host_with({})).text,
                  "Input/output error (os error 5)");
        // Here there is no old file to fall back on, so the failed command must leave the name
        // unused.
        EXPECT_EQ(write_binary_file(dir / "plan.png", {1, 2, 3}).text,
                  "Input/output error (os error 5)");
        // One sync per command shows that each of the two errors above came from a failing sync
        // and not from an earlier step.
        EXPECT_EQ(g_watch.seen.size(), 2u);
    }
    EXPECT_EQ(read_file(target), "good");
    EXPECT_FALSE(fs::exists(dir / "plan.png"));
    // Only model.bim.json is left, so both temporary files were removed after the failed syncs.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
