/*
 * Checks how JSON request bodies for the dialogs and the command route become typed inputs, and
 * how answers become JSON again. The tests feed a literal body to a static parse function and
 * compare the resulting fields, or the exception, its message and the log entry. The picker
 * parsers also take a configuration, whose run mode decides whether one particular path is
 * replaced, so config_of builds one for a given mode. The hex variants are fed from hex_of, and
 * the last test holds to_dialog_argument to that same form, which ties the side that writes the
 * dialog argument to the side that reads it.
 */
#include "vek/plugin/service/data/Serializer.hpp"

#include "framework/memory/ByteBuffer.hpp"
#include "framework/platform/KnownFolders.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/utils/DialogArgument.hpp"

#include "support/ExceptionMessage.hpp"
#include "support/LogRecorder.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

namespace gui = framework::gui;
using orv::vek::config::run_mode_t;
using orv::vek::config::VekConfig;
using orv::vek::service::Serializer;
using web::json::value;

// The tests vary nothing but run_mode, which is set after construction; the constructor arguments
// stay the same for every test here.
VekConfig config_of(run_mode_t mode)
{
    VekConfig config("https://localhost", 10443, 60, "", "/tmp/data", "/tmp/cards");
    config.run_mode = mode;
    return config;
}

// Works on the bytes of the UTF-8 text, not on characters: "é" is the two bytes C3 A9 and so gives
// four digits.
std::string hex_of(const std::string& text)
{
    return framework::memory::ByteBuffer(text.begin(), text.end()).toHexString();
}

// The parse functions return different types, so each is wrapped in a lambda that drops the result
// and fits one void signature. That lets a single table drive them all. The field missing holds
// the member the log must name.
struct RequiredCase {
    const char* route;
    std::function<void(const value&)> parse;
    const char* body;
    const char* missing;
};

TEST(ServiceSerializer, AMissingRequiredMemberIsNamedInTheLogAndRefused)
{
    const auto input = [](const value& v) { Serializer::parseInputDialogInput(v); };
    const auto pin = [](const value& v) { Serializer::parsePinDialogInput(v); };
    const auto message = [](const value& v) { Serializer::parseMessageDialogInput(v); };
    const auto command = [](const value& v) { Serializer::parseUnsecureCommandInput(v); };
    // Where both members are absent, as in {} and [1,2], the log names "title", so title is looked
    // up before text. An array counts as having no members rather than as a type error. The
    // "nonsense" row still reports the title, so the required members are checked before the
    // button word is judged.
    const RequiredCase cases[] = {
        {"input", input, R"({"title":"t"})", "text"},
        {"input", input, R"({})", "title"},
        {"input", input, R"([1,2])", "title"},
        {"pin", pin, R"({"title":"t","timeout":5})", "text"},
        {"pin", pin, R"({"text":"t"})", "title"},
        {"message", message, R"({"text":"t","buttons":"nonsense"})", "title"},
        {"message", message, R"({"title":"t"})", "text"},
        {"command", command, R"({"cmd":"ls"})", "command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.route) + " " + c.body);
        // A recorder for each case keeps an entry logged by an earlier case from satisfying this
        // one.
        orv::test::LogRecorder log;
        // The exception text is the same whichever member is absent; the name of the member is
        // found in the log entry checked below.
        EXPECT_EQ(orv::test::messageOf<framework::InvalidArgumentException>([&] { c.parse(value::parse(c.body)); }),
                  "A required parameter is missing.");
        EXPECT_TRUE(log.contains(framework::logging::error,
                                 std::string("JSON field \"") + c.missing + "\" not found in input data"));
    }
}

TEST(ServiceSerializer, TimeOutsDefaultTo60AndAreTruncatedToWholeSeconds)
{
    // A time-out of 0 stays 0 and is not taken for a missing one, which gives 60. The last row is
    // the largest value a std::uint32_t holds, so the upper bound itself is accepted.
    const struct {
        const char* body;
        std::uint32_t timeout;
    } cases[] = {
        {R"({"title":"t","text":"x"})", 60},
        {R"({"title":"t","text":"x","timeout":12.7})", 12},
        {R"({"title":"t","text":"x","timeout":0})", 0},
        {R"({"title":"t","text":"x","timeout":4294967295})", 4294967295u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(Serializer::parsePinDialogInput(value::parse(c.body)).timeout, c.timeout);
        EXPECT_EQ(Serializer::parseMessageDialogInput(value::parse(c.body)).timeout, c.timeout);
    }
    // Neither value fits std::uint32_t: -1 is below zero and 1e12 is above 4294967295. They must
    // be refused, because a plain conversion could turn them into some unrelated time-out.
    for (const char* body : {R"({"title":"t","text":"x","timeout":-1})", R"({"title":"t","text":"x","timeout":1e12})"}) {
        SCOPED_TRACE(body);
        EXPECT_THROW(Serializer::parseInputDialogInput(value::parse(body)), framework::InvalidArgumentException);
    }
}

TEST(ServiceSerializer, AMemberOfAnotherJsonTypeRaisesTheJsonLibrarysException)
{
    const VekConfig config = config_of(run_mode_t::service);
    // A wrong type has to surface as a different exception from a missing member, because the
    // routes answer the two differently: ServicePluginTest expects code 800 for this body and 801
    // for an absent title.
    EXPECT_THROW(Serializer::parseInputDialogInput(value::parse(R"({"title":5,"text":"x"})")), web::json::json_exception);
    EXPECT_THROW(Serializer::parsePinDialogInput(value::parse(R"({"title":"t","text":"x","timeout":"5"})")),
                 web::json::json_exception);
    EXPECT_THROW(Serializer::parseOpenFileDialogInput(value::parse(R"({"extensions":"pdf"})"), config),
                 web::json::json_exception);
    // The first element is a valid string, so this fails only if the elements after it are checked
    // too.
    EXPECT_THROW(Serializer::parseOpenFileDialogInput(value::parse(R"({"extensions":["pdf",3]})"), config),
                 web::json::json_exception);
    EXPECT_THROW(Serializer::parseMessageDialogInput(value::parse(R"({"title":"t","text":"x","buttons":2})")),
                 web::json::json_exception);
}

TEST(ServiceSerializer, AMessageDialogTakesItsDefaultsAndWordsInAnyCase)
{
    const auto plain = Serializer::parseMessageDialogInput(value::parse(R"({"title":"t","text":"x"})"));
    EXPECT_EQ(plain.buttons, gui::buttons_t::ok);
    EXPECT_EQ(plain.default_button_text, "Ok");
    EXPECT_EQ(plain.alternative_button_text, "Cancel");
    EXPECT_EQ(plain.alert_level, gui::alert_level_t::information);
    EXPECT_EQ(plain.alert_position, gui::alert_position_t::standard);

    // The two raw literals are joined into one JSON text; the first ends with the comma that
    // separates its last member from the next one. The mixed case of the words shows that they are
    // compared without regard to case.
    const auto worded = Serializer::parseMessageDialogInput(value::parse(
        R"({"title":"t","text":"x","buttons":"Yes_No","alert_level":"QUESTION","alert_position":"Bottom_Right",)"
        R"("default_button_text":"Ja","alternative_button_text":"Nee"})"));
    EXPECT_EQ(worded.buttons, gui::buttons_t::yes_no);
    EXPECT_EQ(worded.alert_level, gui::alert_level_t::question);
    EXPECT_EQ(worded.alert_position, gui::alert_position_t::bottom_right);
    EXPECT_EQ(worded.default_button_text, "Ja");
    EXPECT_EQ(worded.alternative_button_text, "Nee");

    const struct {
        const char* member;
        const char* message;
    } refused[] = {
        {"buttons", "Invalid button type"},
        {"alert_level", "Invalid alert level"},
        {"alert_position", "Invalid alert position"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.member);
        // Title and text are present, so the refusal can come only from the unknown word put in
        // below.
        value body = value::parse(R"({"title":"t","text":"x"})");
        body[r.member] = value::string("maybe");
        EXPECT_EQ(orv::test::messageOf<framework::InvalidArgumentException>(
                      [&] { Serializer::parseMessageDialogInput(body); }),
                  r.message);
    }
}

TEST(ServiceSerializer, PickerRequestsHaveNoRequiredMember)
{
    const VekConfig config = config_of(run_mode_t::service);
    // Unlike the dialogs with a required title, the pickers accept even null and a bare number,
    // and treat them like an empty object: empty title, empty path, 60 seconds, no extensions and
    // no file name.
    for (const char* body : {"{}", "[]", "null", "7"}) {
        SCOPED_TRACE(body);
        const auto folder = Serializer::parseFolderDialogInput(value::parse(body), config);
        EXPECT_EQ(folder.title, "");
        EXPECT_EQ(folder.path, std::filesystem::path());
        EXPECT_EQ(folder.timeout, 60u);
        EXPECT_TRUE(Serializer::parseOpenFileDialogInput(value::parse(body), config).extensions.empty());
        EXPECT_EQ(Serializer::parseSaveFileDialogInput(value::parse(body), config).filename, "");
    }
    const auto open = Serializer::parseOpenFileDialogInput(
        value::parse(R"({"title":"Öffnen","path":"/srv/files","extensions":["pdf","txt"],"timeout":9})"), config);
    EXPECT_EQ(open.title, "Öffnen");
    EXPECT_EQ(open.path, "/srv/files");
    EXPECT_EQ(open.extensions, (std::vector<std::string>{"pdf", "txt"}));
    EXPECT_EQ(open.timeout, 9u);
    const auto save = Serializer::parseSaveFileDialogInput(
        value::parse(R"({"title":"Save","path":"/srv","filename":"report.pdf"})"), config);
    EXPECT_EQ(save.filename, "report.pdf");
    EXPECT_EQ(save.path, "/srv");
}

TEST(ServiceSerializer, TheWindowsSystemFolderOpensInTheHomeOutsideTheService)
{
    orv::test::TempFolder home;
    // HOME must be set before expectedHome is read and stay set while the parsers run, so that
    // both sides of the comparison look up the home folder in the same environment.
    orv::test::ScopedEnvironment homeVariable("HOME", home.path().string());
    const auto expectedHome = framework::platform::user_profile_folder();
    // The replacement happens in client and service mode but not in server mode. The path is
    // compared as a whole and without regard to case: a trailing backslash or the parent folder is
    // enough to leave it as it was sent.
    const struct {
        run_mode_t mode;
        const char* path;
        bool becomesHome;
    } cases[] = {
        {run_mode_t::client, R"(C:\WINDOWS\system32)", true},
        {run_mode_t::service, R"(c:\Windows\SYSTEM32)", true},
        {run_mode_t::service, R"(C:\WINDOWS\system32\)", false},
        {run_mode_t::service, R"(C:\WINDOWS)", false},
        {run_mode_t::service, "/home", false},
        {run_mode_t::server, R"(C:\WINDOWS\system32)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        value body = value::object();
        body["path"] = value::string(c.path);
        // The folder parser's result is checked against the table and then serves as the expected
        // value for the other two pickers, so all three must treat the path alike.
        const auto folder = Serializer::parseFolderDialogInput(body, config_of(c.mode)).path;
        EXPECT_EQ(folder, c.becomesHome ? expectedHome : std::filesystem::path(c.path));
        EXPECT_EQ(Serializer::parseSaveFileDialogInput(body, config_of(c.mode)).path, folder);
        EXPECT_EQ(Serializer::parseOpenFileDialogInput(body, config_of(c.mode)).path, folder);
    }
}

TEST(ServiceSerializer, TheHexFormsReadTheUtf8JsonTextInEitherCase)
{
    // In a raw literal the backslashes stay in the text, so they are JSON escapes: \" must come
    // back as a quote and \n as a line break. The emoji adds a character of four UTF-8 bytes.
    const std::string text = R"({"title":"Grüße \"du\" 😀","text":"Zeile\nzwei","timeout":3})";
    const std::string upper = hex_of(text);
    std::string lower = upper;
    for (char& c : lower) {
        // std::tolower is defined only for EOF and values of unsigned char, hence the cast before
        // the call.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const auto& hex : {upper, lower}) {
        const auto input = Serializer::parseInputDialogInputHex(hex);
        EXPECT_EQ(input.title, "Grüße \"du\" 😀");
        EXPECT_EQ(input.text, "Zeile\nzwei");
        EXPECT_EQ(input.timeout, 3u);
        EXPECT_EQ(Serializer::parseMessageDialogInputHex(hex).title, input.title);
    }
    const VekConfig config = config_of(run_mode_t::client);
    EXPECT_EQ(Serializer::parseFolderDialogInputHex(hex_of(R"({"path":"/tmp/Ä"})"), config).path, "/tmp/Ä");
    // Three ways to fail, at two stages. Dropping the first digit leaves an odd number of digits,
    // and "7B7X" has an even number but one that is no hex digit; both stop at the hex decoding.
    // The last argument decodes well, but its text is not JSON, so the JSON library raises its own
    // exception.
    EXPECT_THROW(Serializer::parsePinDialogInputHex(upper.substr(1)), framework::memory::InvalidHexStringException);
    EXPECT_THROW(Serializer::parsePinDialogInputHex("7B7X"), framework::memory::InvalidHexStringException);
    EXPECT_THROW(Serializer::parsePinDialogInputHex(hex_of("title: t")), web::json::json_exception);
}

TEST(ServiceSerializer, AnswersAreTheFlagAndValueObjects)
{
    EXPECT_EQ(Serializer::serialize(true).serialize(), R"({"flag":true})");
    // The std::string is spelled out because there is an overload for bool: a bare literal is a
    // pointer, and C++ prefers converting that to bool over building a std::string.
    EXPECT_EQ(Serializer::serialize(std::string("/home/ä")).serialize(), R"({"value":"/home/ä"})");
    EXPECT_EQ(Serializer::serialize(std::make_pair(true, std::string())).serialize(), R"({"flag":true,"value":""})");
}

TEST(DialogArgument, IsTheUpperCaseHexOfTheCompactRequestTextUpToOneArgument)
{
    value request = value::object();
    request["title"] = value::string("a \"b\"");
    EXPECT_EQ(orv::vek::utils::to_dialog_argument(request), hex_of(R"({"title":"a \"b\""})"));
    EXPECT_EQ(orv::vek::utils::to_dialog_argument(value::parse(R"({"t":"é"})")), "7B2274223A22C3A9227D");

    // {"t":"<n x>"} is n + 8 bytes of text, twice that in hex, and its NUL.
    const std::size_t fits = (orv::vek::utils::max_argument_bytes - 1) / 2 - 8;
    request = value::object();
    request["t"] = value::string(std::string(fits, 'x'));
    // Digits come in pairs, so an even limit cannot be filled exactly once the NUL is counted.
    // With a limit of 100, fits is 49 - 8 = 41, the text has 49 bytes and the argument 98 digits,
    // 99 bytes with the NUL. One more x makes 100 digits plus the NUL, which is 101 and refused.
    EXPECT_EQ(orv::vek::utils::to_dialog_argument(request).size(), orv::vek::utils::max_argument_bytes - 2);
    request["t"] = value::string(std::string(fits + 1, 'x'));
    EXPECT_THROW(orv::vek::utils::to_dialog_argument(request), framework::InvalidArgumentException);
}

}  // namespace
