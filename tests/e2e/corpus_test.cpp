// Real archives that other programs made, taken from Debian packages that the test command
// installs, under every program. Each program ends by itself with its status and error
// line and leaves nothing behind; tolmemo lists as many entries as Python's zipfile reads,
// and its unchanged listing fed back keeps every entry's name, comment and data bytes and
// the archive comment; tolcut's pieces hold every entry and open in Python's zipfile and
// 7-Zip; tolseal and then tolseal -d give back the rewritten archive byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/run/status.h"
#include "tests/support/in_place_checks.h"
#include "tests/support/robustness_checks.h"
#include "tests/support/run_program.h"
#include "tests/support/target_platform.h"
#include "tests/support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

// Where a package keeps its archives. A name may have a folder part, and "*" at the start
// of its last part stands for any beginning ("*.zip").
struct corpus_source {
    std::string package;
    std::string label;  // the beginning of its archives' test names
    std::string directory;
    std::vector<std::string> names;
    std::size_t count;  // how many archives the names find
};

const std::vector<corpus_source>& corpus_sources()
{
    static const std::vector<corpus_source> sources = {
        // Zip64, data descriptors with and without signature, crafted damage, the times and
        // UTF-8 names of many writers, a text file that is no archive, one given as base64.
        {"golang-1.19-src", "go", "/usr/share/go-1.19/src/archive/zip/testdata",
         {"*.zip", "*.notzip", "*.zip.base64"}, 30},
        {"golang-1.19-src", "go", "/usr/share/go-1.19/src/html/template/testdata", {"fs.zip"}, 1},
        // Python's own test archives: a CP437 name, directory entries, self-extractor stubs
        // with and without Zip64, import and wheel test data.
        {"libpython3.11-testsuite", "python", "/usr/lib/python3.11/test",
         {"zipdir.zip", "zip_cp437_header.zip", "ziptestdata/exe_with_zip", "ziptestdata/exe_with_z64",
          "test_importlib/zipdata01/ziptestdata.zip", "test_importlib/zipdata02/ziptestdata.zip",
          "test_importlib/namespace_pkgs/*.zip", "test_importlib/data/*.whl", "test_importlib/data/*.egg"},
         12},
        {"python3-pip-whl", "wheel", "/usr/share/python-wheels", {"*.whl"}, 2},
        // Written by the Java archive tools: directory entries, manifests first, and data
        // descriptors after the entries of the one made by the JDK's jar tool.
        {"libcommons-cli-java", "java", "/usr/share/java", {"commons-cli.jar"}, 1},
        {"libgeronimo-annotation-1.3-spec-java", "java", "/usr/share/java", {"geronimo-annotation-1.3-spec.jar"}, 1},
        {"libcommons-io-java", "java", "/usr/share/java", {"commons-io.jar"}, 1},
        {"libjansi-java", "java", "/usr/share/java", {"jansi.jar"}, 1},
        // Office documents: a stored first entry, the rest deflated.
        {"python3-docx", "office", "/usr/lib/python3/dist-packages/docx/templates", {"default.docx"}, 1},
        {"python3-docutils", "office", "/usr/share/docutils/writers/odf_odt", {"styles.odt"}, 1},
    };
    return sources;
}

const expected_end ok{ZE_OK, ""};

expected_end fails(status_code status, const std::string& context = "a.zip")
{
    return {status, context};
}

// An archive whose outcome is not the plain success of every program, and why.
struct corpus_exception {
    std::string name;   // the archive's test name
    std::string why;
    bool others_read = true;  // Python's zipfile reads it
    expected_end list = ok, rewrite = ok, cut = ok, seal = ok;
};

const std::vector<corpus_exception>& corpus_exceptions()
{
    const std::string prepended =
        "bytes were put in front after it was made and its offsets not adjusted: no local header is "
        "where the directory says";
    static const std::vector<corpus_exception> exceptions = {
        {"go_readme_notzip", "a text file, no archive: it has no end record", false, fails(ZE_FORM), fails(ZE_FORM),
         fails(ZE_FORM), fails(ZE_FORM)},
        {"go_test_prefix_zip", prepended, true, ok, fails(ZE_FORM, "was copying an entry"), fails(ZE_FORM),
         fails(ZE_FORM, "was encrypting an entry")},
        {"python_ziptestdata_exe_with_z64", prepended + " (the Zip64 end record is found displaced)", true, ok,
         fails(ZE_FORM, "was copying an entry"), fails(ZE_FORM), fails(ZE_FORM, "was encrypting an entry")},
        {"python_ziptestdata_exe_with_zip", prepended + "; the directory's offset points into the entries", true,
         fails(ZE_FORM), fails(ZE_FORM), fails(ZE_FORM), fails(ZE_FORM)},
        {"go_test_baddirsz_zip",
         "its end record gives a wrong directory size, which Python's zipfile and 7-Zip rely on and the "
         "programs do not read: the checks compare with the rewritten archive",
         false},
    };
    return exceptions;
}

struct corpus_archive {
    std::string name;
    std::string package;
    std::string path;
    corpus_exception expected;
};

std::ostream& operator<<(std::ostream& stream, const corpus_archive& archive)
{
    return stream << archive.path;
}

bool name_matches(const std::string& pattern, const std::string& name)
{
    if (pattern.empty() || pattern[0] != '*') {
        return name == pattern;
    }
    const std::string end = pattern.substr(1);
    return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
}

std::string test_name(const std::string& label, const std::string& relative)
{
    std::string name = label + "_";
    for (const char c : relative) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += plain ? c : '_';
    }
    return name;
}

// The archives that the sources find, in a stable order.
std::vector<corpus_archive> find_archives(const corpus_source& source)
{
    std::vector<corpus_archive> found;
    for (const std::string& pattern : source.names) {
        const fs::path where = fs::path(source.directory) / fs::path(pattern).parent_path();
        const std::string last = fs::path(pattern).filename().string();
        std::error_code error;
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(where, error)) {
            const std::string name = item.path().filename().string();
            if (item.is_regular_file() && name_matches(last, name)) {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string relative = (fs::path(pattern).parent_path() / name).string();
            corpus_archive archive{test_name(source.label, relative), source.package, (where / name).string(), {}};
            archive.expected.name = archive.name;
            for (const corpus_exception& exception : corpus_exceptions()) {
                if (exception.name == archive.name) {
                    archive.expected = exception;
                }
            }
            found.push_back(std::move(archive));
        }
    }
    return found;
}

std::vector<corpus_archive> all_archives()
{
    std::vector<corpus_archive> archives;
    for (const corpus_source& source : corpus_sources()) {
        for (corpus_archive& archive : find_archives(source)) {
            archives.push_back(std::move(archive));
        }
    }
    return archives;
}

// ---- What other readers see ---------------------------------------------------------------

// Per archive: "entries N", a line per entry with its raw name, its raw comment, its
// encryption bit and a digest of its data bytes as they stand in the archive, then the
// archive comment ("-" for no bytes); or "refused" and why. The names are taken back to the
// bytes they were decoded from.
const char* const view_script = R"(
import hashlib, struct, sys, zipfile

def raw_name(info):
    return info.orig_filename.encode('utf-8' if info.flag_bits & 0x800 else 'cp437')

def view(path):
    raw = open(path, 'rb').read()
    try:
        z = zipfile.ZipFile(path)
        infos = z.infolist()
    except Exception as error:
        print('refused', type(error).__name__, error)
        return
    print('entries', len(infos))
    for i in infos:
        o = i.header_offset
        n, m = struct.unpack('<HH', raw[o + 26:o + 30])
        data = raw[o + 30 + n + m:o + 30 + n + m + i.compress_size]
        print('entry', raw_name(i).hex() or '-', i.comment.hex() or '-', i.flag_bits & 1,
              hashlib.sha256(data).hexdigest())
    print('comment', z.comment.hex() or '-')

def space(path):
    raw = open(path, 'rb').read()
    most = 0
    for i in zipfile.ZipFile(path).infolist():
        o = i.header_offset
        n, m = struct.unpack('<HH', raw[o + 26:o + 30])
        most = max(most, 30 + n + m + i.compress_size + 24 + 46 + len(raw_name(i)) + len(i.extra) + len(i.comment))
    print(most)

if sys.argv[1] == 'space':
    space(sys.argv[2])
else:
    for path in sys.argv[2:]:
        print('archive', path)
        view(path)
)";

struct archive_view {
    bool read = false;
    std::string refusal;
    std::vector<std::string> entries;  // "NAME COMMENT ENCRYPTED DIGEST", hexadecimal
    std::string comment;

    bool operator==(const archive_view&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const archive_view& view)
{
    if (!view.read) {
        return stream << "refused: " << view.refusal;
    }
    for (const std::string& entry : view.entries) {
        stream << entry << "\n";
    }
    return stream << "comment " << view.comment;
}

std::vector<archive_view> views_of(const std::vector<std::string>& paths)
{
    std::vector<std::string> args = {"view"};
    args.insert(args.end(), paths.begin(), paths.end());
    const run_result result = run_python(view_script, args);
    EXPECT_EQ(result.status, 0) << describe(result);
    std::vector<archive_view> views;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        const auto blank = line.find(' ');
        const std::string word = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (word == "archive") {
            views.emplace_back();
        } else if (views.empty()) {
            break;
        } else if (word == "refused") {
            views.back().refusal = rest;
        } else if (word == "entries") {
            views.back().read = true;
        } else if (word == "entry") {
            views.back().entries.push_back(rest);
        } else if (word == "comment") {
            views.back().comment = rest;
        }
    }
    EXPECT_EQ(views.size(), paths.size()) << result.out;
    views.resize(paths.size());
    return views;
}

archive_view view_of(const std::string& path)
{
    return views_of({path}).front();
}

// The entry's name and comment, without its encryption bit and data.
std::string name_and_comment(const std::string& entry)
{
    const auto second = entry.find(' ', entry.find(' ') + 1);
    return entry.substr(0, second);
}

bool encrypted(const std::string& entry)
{
    std::istringstream words(entry);
    std::string name, comment, bit;
    words >> name >> comment >> bit;
    return bit == "1";
}

// The number of entries in a listing: one end line each.
std::size_t listed_entries(const std::string& listing)
{
    std::size_t count = 0;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (line == "@ (zip file comment below this line)") {
            break;
        }
        count += line == "@ (comment above this line)";
    }
    return count;
}

const std::string password = "corpus pass";

// ---- The runs -------------------------------------------------------------------------------

class corpus : public testing::TestWithParam<corpus_archive> {
protected:
    scratch_dir dir;
    std::string original;  // the archive's bytes

    void SetUp() override
    {
        const std::string& path = GetParam().path;
        if (path.size() > 7 && path.compare(path.size() - 7, 7, ".base64") == 0) {
            const run_result decoded =
                run_python("import base64, sys; sys.stdout.buffer.write(base64.b64decode(open(sys.argv[1]).read()))",
                           {path});
            ASSERT_EQ(decoded.status, 0) << describe(decoded);
            original = decoded.out;
        } else {
            original = read_whole(path);
        }
        raw_write_file(dir.file("original.zip"), original);
    }

    // A folder of its own holding the archive as a.zip.
    std::string fresh(const std::string& name)
    {
        return planted_folder(dir, name, {{"a.zip", original}});
    }
};

TEST_P(corpus, every_program_keeps_every_entry)
{
    const corpus_exception& expected = GetParam().expected;
    const file_tree before = {{"a.zip", original}};
    archive_view reference = view_of(dir.file("original.zip"));
    EXPECT_EQ(reference.read, expected.others_read) << reference;

    // tolmemo lists it, and the unchanged listing fed back keeps every entry's bytes.
    const std::string memo_dir = fresh("memo");
    run_options options;
    options.directory = memo_dir;
    const run_result list = run_program(tolmemo, {"a.zip"}, options);
    expect_clean_end(list, "tolmemo");
    expect_end(list.status, list.err, "tolmemo", expected.list, "tolmemo");
    expect_files(memo_dir, before, 1, "tolmemo");

    options.input = list.out;
    const run_result rewrite = run_program(tolmemo, {"-w", "a.zip"}, options);
    expect_clean_end(rewrite, "tolmemo -w");
    expect_end(rewrite.status, rewrite.err, "tolmemo", expected.rewrite, "tolmemo -w");
    expect_files(memo_dir, before, rewrite.status, "tolmemo -w");
    const std::string rewritten = read_whole(memo_dir + "/a.zip");
    if (rewrite.status == ZE_OK) {
        const archive_view view = view_of(memo_dir + "/a.zip");
        if (!reference.read) {
            reference = view;
        }
        EXPECT_EQ(view, reference) << "the unchanged listing changed an entry";
        expect_listing_round_trip_keeps_bytes(rewritten, "tolmemo -w again");
        expect_7zip_tests_ok(memo_dir + "/a.zip", password, "tolmemo -w");
        EXPECT_EQ(names_in(memo_dir), std::vector<std::string>{"a.zip"});
    }
    if (list.status == ZE_OK && reference.read) {
        EXPECT_EQ(listed_entries(list.out), reference.entries.size()) << list.out;
    }
    // A comment edit in place gives what the whole rewrite gives.
    expect_in_place_as_full_rewrite(before, "tolmemo -w with an edited comment");
    if (windows_programs()) {
        // Under Wine only the listing and its rewrite run, which go through the code pages of
        // the platform layer. The split and the encryption are the same code on every system
        // and would cost a minute of Wine's console here.
        return;
    }

    // tolcut splits it under a limit that fits the largest entry, into as many pieces as it
    // reports with -t.
    std::uint64_t limit = 100000000;
    if (reference.read) {
        const run_result space = run_python(view_script, {"space", rewrite.status == ZE_OK ? memo_dir + "/a.zip"
                                                                                        : dir.file("original.zip")});
        ASSERT_EQ(space.status, 0) << describe(space);
        limit = std::max<std::uint64_t>(100, std::stoull(space.out) + 128);
    }
    const std::string cut_dir = fresh("cut");
    fs::create_directory(cut_dir + "/out");
    file_tree cut_before = before;
    cut_before["out/"] = "";
    options.directory = cut_dir;
    options.input.clear();
    const run_result report = run_program(tolcut, {"-t", "-n", std::to_string(limit), "a.zip"}, options);
    expect_clean_end(report, "tolcut -t");
    expect_end(report.status, report.out, "tolcut", expected.cut, "tolcut -t");
    expect_files(cut_dir, cut_before, 1, "tolcut -t");
    const run_result cut = run_program(tolcut, {"-b", "out", "-n", std::to_string(limit), "a.zip"}, options);
    expect_clean_end(cut, "tolcut");
    expect_end(cut.status, cut.out, "tolcut", expected.cut, "tolcut");
    expect_files(cut_dir, cut_before, cut.status, "tolcut");
    if (cut.status == ZE_OK) {
        EXPECT_EQ(read_whole(cut_dir + "/a.zip"), original);
        const std::size_t made = static_cast<std::size_t>(std::distance(fs::directory_iterator(cut_dir + "/out"), {}));
        EXPECT_EQ(report.out.substr(0, report.out.find(' ')), std::to_string(made)) << report.out;
        std::vector<std::string> pieces;
        for (const auto& made : fs::directory_iterator(cut_dir + "/out")) {
            pieces.push_back(made.path().string());
            EXPECT_LE(fs::file_size(made.path()), limit) << made.path();
            expect_7zip_tests_ok(made.path().string(), password, "tolcut's " + made.path().filename().string());
        }
        std::vector<std::string> held;
        for (const archive_view& piece : views_of(pieces)) {
            EXPECT_TRUE(piece.read) << piece;
            EXPECT_EQ(piece.comment, "-");
            held.insert(held.end(), piece.entries.begin(), piece.entries.end());
        }
        std::vector<std::string> wanted = reference.entries;
        std::sort(held.begin(), held.end());
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(held, wanted) << "the pieces do not hold every entry as it was";
    }

    // tolseal encrypts it, and tolseal -d with the same password gives back what the
    // unchanged rewrite gives. Without a terminal it ends at the password prompt, unless
    // it fails before; only then it runs on a terminal.
    const std::string seal_dir = fresh("seal");
    options.directory = seal_dir;
    const run_result unasked = run_program(tolseal, {"a.zip"}, options);
    expect_clean_end(unasked, "tolseal");
    expect_files(seal_dir, before, 1, "tolseal");
    if (unasked.status != ZE_PARMS || unasked.out.find("stderr is not a tty") == std::string::npos) {
        expect_end(unasked.status, unasked.out, "tolseal", expected.seal, "tolseal");
        EXPECT_NE(expected.seal.status, ZE_OK) << "tolseal ended before the password prompt: " << describe(unasked);
        return;
    }
    const terminal_run sealed = run_on_terminal(tolseal, {"a.zip"}, seal_dir, {password + "\r", password + "\r"});
    expect_clean_end(sealed, "tolseal");
    expect_end(sealed.status, sealed.text, "tolseal", expected.seal, "tolseal");
    expect_files(seal_dir, before, sealed.status, "tolseal");
    if (sealed.status != ZE_OK) {
        return;
    }
    const archive_view encrypted_view = view_of(seal_dir + "/a.zip");
    ASSERT_TRUE(encrypted_view.read) << encrypted_view;
    ASSERT_EQ(encrypted_view.entries.size(), reference.entries.size());
    for (std::size_t i = 0; i < reference.entries.size(); ++i) {
        EXPECT_EQ(name_and_comment(encrypted_view.entries[i]), name_and_comment(reference.entries[i]));
        EXPECT_TRUE(encrypted(encrypted_view.entries[i])) << encrypted_view.entries[i];
    }
    EXPECT_EQ(encrypted_view.comment, reference.comment);
    expect_7zip_tests_ok(seal_dir + "/a.zip", password, "tolseal");

    const terminal_run opened = run_on_terminal(tolseal, {"-d", "a.zip"}, seal_dir, {password + "\r"});
    expect_clean_end(opened, "tolseal -d");
    EXPECT_EQ(opened.status, ZE_OK) << describe(opened);
    EXPECT_EQ(opened.text.find("wrong password"), std::string::npos) << opened.text;
    EXPECT_EQ(view_of(seal_dir + "/a.zip"), reference);
    if (rewrite.status == ZE_OK) {
        EXPECT_TRUE(read_whole(seal_dir + "/a.zip") == rewritten) << "decrypted, the archive differs from its rewrite";
    }
    EXPECT_EQ(names_in(seal_dir), std::vector<std::string>{"a.zip"});
}

INSTANTIATE_TEST_SUITE_P(archives, corpus, testing::ValuesIn(all_archives()),
                         [](const testing::TestParamInfo<corpus_archive>& info) { return info.param.name; });

// Every package is there with the archives it ships, and every exception names one of them.
// The seed archives of the fuzz targets: tolmemo's unchanged listing fed back keeps every
// entry's name, comment and data bytes and the archive comment, and what it writes it
// leaves byte for byte. A split seed is left to the tests of split sets.
TEST(fuzz_seeds, unchanged_listing_keeps_every_entry)
{
    scratch_dir dir;
    const run_result made = run_program(FUZZ_SEEDS_PATH, {dir.path});
    ASSERT_EQ(made.status, 0) << describe(made);
    std::size_t rewritten_count = 0;
    for (const auto& seed : fs::directory_iterator(dir.file("read_archive"))) {
        const fs::path path = seed.path();
        fs::path split_part = path;
        if (path.extension() != ".zip" || fs::exists(split_part.replace_extension(".z01"))) {
            continue;
        }
        const std::string what = path.filename().string();
        const std::string work = dir.file("work-" + what);
        fs::create_directory(work);
        raw_write_file(work + "/a.zip", read_whole(path.string()));
        run_options options;
        options.directory = work;
        const run_result list = run_program(tolmemo, {"a.zip"}, options);
        ASSERT_EQ(list.status, ZE_OK) << what << ": " << describe(list);
        options.input = list.out;
        const run_result rewrite = run_program(tolmemo, {"-w", "a.zip"}, options);
        ASSERT_EQ(rewrite.status, ZE_OK) << what << ": " << describe(rewrite);
        // A seed that Python's zipfile refuses is compared with itself rewritten once more.
        const archive_view reference = view_of(path.string());
        if (reference.read) {
            EXPECT_EQ(view_of(work + "/a.zip"), reference) << what << ": the unchanged listing changed an entry";
        }
        expect_listing_round_trip_keeps_bytes(read_whole(work + "/a.zip"), what);
        ++rewritten_count;
    }
    EXPECT_GE(rewritten_count, 5u);
}

TEST(corpus_packages, every_package_ships_its_archives)
{
    std::vector<std::string> names;
    for (const corpus_source& source : corpus_sources()) {
        const std::vector<corpus_archive> found = find_archives(source);
        EXPECT_EQ(found.size(), source.count)
            << source.package << " in " << source.directory << " (scripts/test-all installs the package)";
        for (const corpus_archive& archive : found) {
            names.push_back(archive.name);
        }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "two archives share a test name";
    for (const corpus_exception& exception : corpus_exceptions()) {
        EXPECT_TRUE(std::binary_search(names.begin(), names.end(), exception.name)) << exception.name;
    }
}

}  // namespace
