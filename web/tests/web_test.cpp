// The web view: the secret mask, the fleet state and the request bounds
// once each, then the installed view as a user meets it: Debian's apache2
// on a loopback port serving a tree laid out from dist/httpd and patched by
// the real Webcfgpatch, a login made by the real quellin, the API through
// curl and the pages through headless Chromium (browser_check.py).
#include "codec.h"
#include "config_history.h"
#include "fleet_state.h"
#include "secret_mask.h"
#include "socket_support.h"
#include "store_batch.h"
#include "store_writer.h"
#include "test_support.h"
#include "web_request.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <filesystem>

namespace quellin::web {
namespace {

namespace fs = std::filesystem;
using quellin::testing::ChildProcess;
using quellin::testing::ReadFile;
using quellin::testing::WriteFile;

TEST(WebRules, SecretsAreMaskedAfterTheWordThatNamesThem) {
    EXPECT_EQ(console::MaskSecrets("ip address 10.0.0.1\r\n  login password s3cret x\n"
                                   "+ppp auth-key 1234\nsnmp community\n"),
              "ip address 10.0.0.1\r\n  login password ********\n"
              "+ppp auth-key ********\nsnmp community\n");
}

TEST(WebRules, RequestTargetsAreDecodedAndBounded) {
    auto request = ParseRequest("GET", "/api//devices/%3Cscript%3E?from=ab+c&from=x&to");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->path, (std::vector<std::string>{"api", "devices", "<script>"}));
    EXPECT_EQ(request->query, (std::map<std::string, std::string>{{"from", "ab c"}, {"to", ""}}));
    for (const std::string& bad : std::vector<std::string>{
             "api", "/a%2", "/a%00", "/1/2/3/4/5/6/7/8/9",
             "/?" + quellin::testing::Repeat("a&", 33), "/" + std::string(kMaxTargetBytes, 'a')})
        EXPECT_FALSE(ParseRequest("GET", bad)) << bad;
}

class FleetStateTest : public quellin::testing::TempDirTest {};

TEST_F(FleetStateTest, RunsAreKeptPerDeviceAndReadBack) {
    console::FleetState state(dir.path().string());
    console::InventoryRow asked{.name = "r1",
                                .model = "Tarn\t20",
                                .version = "V30.10",
                                .verdict = console::InventoryVerdict::kUpdateAvailable};
    console::InventoryRow notAsked{.name = "r2", .verdict = console::InventoryVerdict::kNotAsked};
    ASSERT_TRUE(state.RecordInventory({asked, notAsked}, 1000));
    console::BackupResult backup{.stored = true, .commit = "abc"};
    CBase r1{.name = "r1"}, r3{.name = "r3"};
    ASSERT_TRUE(state.RecordBackups({&r1, &r3}, {backup, backup}, 2000));
    EXPECT_EQ(fs::status(state.file()).permissions(), fs::perms(0660));
    auto read = state.Read();
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0], (console::DeviceState{"r1", 1000, "update-available", "Tarn 20", "V30.10",
                                                "", "", 2000, "done", "abc", 0, ""}));
    EXPECT_EQ((*read)[1].name, "r3");
}

// Runs a program to its end; its standard output.
std::string Output(const std::string& program, const std::vector<std::string>& args,
                   const fs::path& out, const std::string& input = {}) {
    const fs::path in = out.string() + ".in";
    WriteFile(in, input);
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" < " + in.string(), program};
    shell.insert(shell.end(), args.begin(), args.end());
    ChildProcess child("/bin/sh", shell, {}, {}, out.string());
    EXPECT_TRUE(child.Wait(60000)) << program;
    return ReadFile(out);
}

class InstalledWebView : public quellin::testing::TempDirTest {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/sbin/apache2"))
            GTEST_SKIP() << "Debian's apache2 is not installed";
        fs::permissions(dir.path(), fs::perms(0755));
        install = dir / "Quellin_server";
        fs::create_directories(install / "config");
        fs::copy(fs::path(QUELLIN_SOURCE_DIR) / "dist" / "httpd", install / "httpd",
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        for (const char* program : {"Netprov", "Fleetview"})
            fs::copy_file(bin / program, install / "httpd" / "cgi-bin" / program);
        port = quellin::testing::UnusedLoopbackPort();
        const fs::path conf = install / "httpd" / "conf" / "httpd.conf";
        Output(bin / "Webcfgpatch", {conf, install, std::to_string(port)}, dir / "patch.out");
        std::string text = ReadFile(conf);
        const std::string listen = "\r\nListen " + std::to_string(port) + "\r\n";
        ASSERT_NE(text.find(listen), std::string::npos);
        text.replace(text.find(listen), listen.size(),
                     "\r\nListen 127.0.0.1:" + std::to_string(port) + "\r\n");
        // With a certificate the view is served over TLS too, here on
        // loopback and a free port instead of every address's 8443.
        tlsPort = quellin::testing::UnusedLoopbackPort();
        const std::string at = "127.0.0.1:" + std::to_string(tlsPort);
        for (auto [from, to] :
             {std::pair<std::string, std::string>{"Listen 8443 ", "Listen " + at + " "},
              {"_default_:8443", at}})
            text.replace(text.find(from), from.size(), to);
        WriteFile(conf, text);
        Output("/usr/bin/openssl",
               {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                "-keyout", (conf.parent_path() / "web.key").string(), "-out",
                (conf.parent_path() / "web.crt").string()},
               dir / "openssl.out");

        // Two devices, one named to break a page that took names as HTML.
        WriteFile(install / "config" / "r1.txt", "hostname r1\nlogin password ok\n");
        WriteFile(
            install / "base.db",
            "branch01,127.0.0.1,pw,id1," + std::string("ap,") +
                (install / "config/r1.txt").string() +
                ",0,0,0,0,0,0\r\n<script>alert(1)</script>,127.0.0.2,pw,id2,ap,,0,0,0,0,0,0\r\n");
        auto history = history::ConfigHistory::Open(install / "history",
                                                    history::ConfigHistory::Access::kWrite);
        ASSERT_TRUE(history);
        ASSERT_TRUE((*history)->Store("branch01", "hostname r1\nlogin password old\n", 1000));
        ASSERT_TRUE(
            (*history)->Store("branch01", "hostname <b>r1</b>\nlogin password new\n", 2000));
        ASSERT_TRUE(console::FleetState(install.string())
                        .RecordInventory({{.name = "branch01",
                                           .model = "Tarn20",
                                           .verdict = console::InventoryVerdict::kUpToDate},
                                          {.name = "<script>alert(1)</script>",
                                           .model = "Tarn10",
                                           .verdict = console::InventoryVerdict::kUnreachable}},
                                         3000));
        Output(bin / "quellin", {"web-user", "add", "ops", "--home", install}, dir / "user.out",
               "pass word\n");
        // The installation's group, which the web server's user belongs to.
        const group* www = ::geteuid() == 0 ? ::getgrnam("www-data") : nullptr;
        for (const char* file : {"web-users", "fleet-state.txt"})
            ASSERT_TRUE(www == nullptr || ::chown((install / file).c_str(), -1, www->gr_gid) == 0);

        // A session of its own: the server signals its whole process group
        // when it stops, which must not reach the test.
        server.emplace("/usr/bin/setsid",
                       std::vector<std::string>{(install / "httpd" / "bin" / "httpd").string(),
                                                "-k", "runservice"},
                       std::vector<std::string>{}, std::string{}, (dir / "httpd.out").string(),
                       (dir / "httpd.err").string());
        ASSERT_TRUE(quellin::testing::WaitUntil(
            [&] { return quellin::testing::ConnectToLoopback("127.0.0.1", port).valid(); }, 10000))
            << ReadFile(install / "httpd" / "logs" / "error.log");
    }
    void TearDown() override {
        if (server)
            server->Signal(SIGTERM), server->Wait(15000);
    }

    std::string Curl(std::vector<std::string> args, const std::string& target) {
        args.insert(args.begin(), {"-s", "-i", "--max-time", "30"});
        args.push_back("http://127.0.0.1:" + std::to_string(port) + target);
        return Output("/usr/bin/curl", args, dir / "curl.out");
    }

    const fs::path bin = QUELLIN_BIN_DIR;
    fs::path install;
    std::uint16_t port = 0;
    std::uint16_t tlsPort = 0;
    std::optional<ChildProcess> server;
};

TEST_F(InstalledWebView, TheApiAnswersALoginWithJsonAndNothingElse) {
    const std::vector<std::string> login = {"-u", "ops:pass word"};
    EXPECT_NE(Curl({}, "/api/devices").find(" 401 "), std::string::npos);
    EXPECT_NE(Curl({}, "/").find(" 401 "), std::string::npos);
    EXPECT_NE(Curl({}, "/cgi-bin/Fleetview").find(" 401 "), std::string::npos);
    EXPECT_NE(Curl({"-u", "ops:wrong"}, "/api/devices").find(" 401 "), std::string::npos);
    EXPECT_NE(Curl({"-u", "ops:pass word", "-X", "POST"}, "/api/devices").find(" 405 "),
              std::string::npos);

    const std::string fleet = Curl(login, "/api/devices");
    EXPECT_NE(fleet.find("HTTP/1.1 200 OK"), std::string::npos) << fleet;
    for (const char* header : {"Content-Security-Policy: default-src 'self'",
                               "X-Frame-Options: DENY", "Cache-Control: no-store"})
        EXPECT_NE(fleet.find(header), std::string::npos) << header;
    EXPECT_NE(fleet.find("\"name\":\"<script>alert(1)</script>\""), std::string::npos);
    EXPECT_NE(fleet.find("\"verdict\":\"up-to-date\""), std::string::npos);

    const std::string diff = Curl(login, "/api/devices/branch01/diff");
    EXPECT_NE(
        diff.find(
            "\\n-login password ********\\n+hostname <b>r1</b>\\n+login password ********\\n"),
        std::string::npos)
        << diff;
    EXPECT_EQ(diff.find("new"), std::string::npos);
    EXPECT_NE(Curl(login, "/api/devices/branch01/diff?from=HEAD~1").find(" 400 "),
              std::string::npos);
    EXPECT_NE(Curl(login, "/api/syslog?level=3")
                  .find("{\"messages\":[\n],\"next\":null,\"counts\":[\n]}"),
              std::string::npos);
    // The installed Syslogd.ini names its store relative to its own folder.
    fs::create_directories(install / "syslog");
    WriteFile(install / "syslog" / "Syslogd.ini",
              "[SETUP]\r\nStoreFlag=1\r\nStorePath=syslogd-store.db\r\n");
    syslogstore::StoreBatch batch;
    const std::int64_t now = std::time(nullptr);
    for (int i = 0; i < 3; ++i)
        batch.Add(now - 60 + i, "127.0.0.1", 1, 3,
                  "<11>Jan  1 00:00:00 link down " + std::to_string(i), 19);
    syslogstore::SyslogStoreWriter writer({true, install / "syslog" / "syslogd-store.db", 0, 0},
                                          nullptr);
    writer.Push(std::move(batch));
    ASSERT_TRUE(writer.Flush(std::chrono::seconds(5)));
    const group* www = ::geteuid() == 0 ? ::getgrnam("www-data") : nullptr;
    for (const auto& file : fs::directory_iterator(install / "syslog"))
        ASSERT_TRUE(www == nullptr || ::chown(file.path().c_str(), -1, www->gr_gid) == 0);
    const std::string first = Curl(login, "/api/syslog?limit=2");
    const std::size_t next = first.find("\"next\":");
    ASSERT_NE(next, std::string::npos) << first;
    EXPECT_NE(first.find("link down 2"), std::string::npos) << first;
    const std::string after = first.substr(next + 7, first.find(',', next) - next - 7);
    const std::string second = Curl(login, "/api/syslog?limit=2&after=" + after);
    EXPECT_NE(second.find("link down 0\""), std::string::npos) << second;
    EXPECT_NE(second.find("\"next\":null"), std::string::npos) << second;
    // Over TLS, with the same login.
    const std::string tls =
        Output("/usr/bin/curl",
               {"-s", "-i", "-u", "ops:pass word", "--cacert",
                (install / "httpd" / "conf" / "web.crt").string(),
                "https://127.0.0.1:" + std::to_string(tlsPort) + "/api/devices"},
               dir / "tls.out");
    EXPECT_NE(tls.find(" 200 OK"), std::string::npos) << tls;
    EXPECT_NE(tls.find("\"name\":\"branch01\""), std::string::npos);
    // The routers' page needs no login, as before.
    const std::string routers = Curl({}, "/cgi-bin/Netprov");
    EXPECT_NE(routers.find(" 200 OK\r\n"), std::string::npos) << routers;
}

TEST_F(InstalledWebView, ABrowserLogsInSortsFiltersAndReadsADiff) {
    if (!fs::exists("/usr/bin/chromium") || !fs::exists("/usr/bin/chromedriver"))
        GTEST_SKIP() << "Debian's chromium and chromium-driver are not installed";
    const std::string out =
        Output("/usr/bin/python3",
               {std::string(QUELLIN_SOURCE_DIR) + "/web/tests/browser_check.py",
                "http://ops:pass%20word@127.0.0.1:" + std::to_string(port) + "/"},
               dir / "browser.out");
    EXPECT_NE(out.find("browser check passed"), std::string::npos) << out;
}

}  // namespace
}  // namespace quellin::web
