// Hostile loopback servers and careless runs: the built ferret binary (and,
// for the exchange deadlines, the crawler in process) against pages that aim
// at files outside the working directory, dot files, the terminal and the
// request line, and against servers that never finish. Each case asserts
// what is written, what is sent, what is printed and what is counted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/PageScan.h"
#include "net/Sockets.h"
#include "tests/app/TestCrawl.h"
#include "tests/common/Files.h"
#include "tests/common/Subprocess.h"
#include "tests/support/Compressed.h"
#include "tests/support/HttpResponse.h"
#include "tests/support/Loopback.h"
#include "tests/support/ParsedUrl.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCertificates.h"

namespace {

// The crawl the tests of this file drive; ResetCrawl starts a fresh one.
std::unique_ptr<TestCrawl> crawl = std::make_unique<TestCrawl>();
void ResetCrawl() { crawl = std::make_unique<TestCrawl>(); }

const std::string kPayload = "PWNED\n";

void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << path;
  close(fd);
}

// The exact request ferret sends for target to hostPort.
std::string RequestFor(const std::string& target, const std::string& hostPort) {
  return "GET " + target + " HTTP/1.1\r\nHost: " + hostPort +
         "\r\nUser-Agent: ferret/" FERRET_VERSION "\r\nAccept-Encoding: gzip, deflate, br\r\n\r\n";
}

// digits (a decimal number of any length) plus add.
std::string PlusDecimal(std::string digits, long long add) {
  for (size_t i = digits.size(); i-- > 0 && add > 0;) {
    add += digits[i] - '0';
    digits[i] = static_cast<char>('0' + add % 10);
    add /= 10;
  }
  return add > 0 ? std::to_string(add) + digits : digits;
}

bool HasControlBytes(const std::string& text) {
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
  }
  return false;
}

// A one-thread loopback server that does what ScriptedServer cannot: it
// answers each connection in turn with response, then trickles drip (one
// byte per intervalMs, or as fast as it goes with 0) over and over until the
// peer goes away, then half-closes and records every byte the peer sent until
// the peer closes. A connection is recorded only once its peer has closed,
// which may be after the client process has exited, so Connections waits for
// every accepted one. Bounded: each wait ends within a few seconds, and the
// destructor stops the thread.
class RawServer {
 public:
  explicit RawServer(std::string response, std::string drip = "", int intervalMs = 0)
      : response(std::move(response)), drip(std::move(drip)), intervalMs(intervalMs) {
    listenFd = BindLoopback(LoopbackAddress("127.0.0.1"), &port);
    listen(listenFd, 8);
    thread = std::thread([this] { Serve(); });
  }
  ~RawServer() {
    stopping = true;
    thread.join();
    close(listenFd);
  }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port); }
  std::string Url(const std::string& path) const { return "http://" + HostPort() + path; }
  // Everything each connection received, in order of arrival, once every
  // connection accepted so far is recorded (or after 10 seconds).
  std::vector<std::string> Connections() const {
    std::unique_lock<std::mutex> lock(mutex);
    recorded.wait_for(lock, std::chrono::seconds(10),
                      [this] { return received.size() == accepted; });
    return received;
  }

 private:
  void Serve() {
    while (!stopping) {
      pollfd p{listenFd, POLLIN, 0};
      if (poll(&p, 1, 50) != 1) continue;
      int fd = accept(listenFd, nullptr, nullptr);
      if (fd < 0) continue;
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++accepted;
      }
      timeval wait{5, 0}, sendWait{0, 200000};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendWait, sizeof sendWait);
      std::string got;
      char chunk[4096];
      while (got.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        got.append(chunk, static_cast<size_t>(n));
      }
      if (SendAll(fd, response)) Drip(fd);
      shutdown(fd, SHUT_WR);
      for (ssize_t n; (n = recv(fd, chunk, sizeof chunk, 0)) > 0;) got.append(chunk, n);
      close(fd);
      std::lock_guard<std::mutex> lock(mutex);
      received.push_back(got);
      recorded.notify_all();
    }
  }
  bool SendAll(int fd, const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size() && !stopping;) {
      ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN) return false;
      if (n > 0) sent += static_cast<size_t>(n);
    }
    return !stopping;
  }
  void Drip(int fd) {
    if (drip.empty()) return;
    std::string block;
    while (intervalMs == 0 && block.size() < 4096) block += drip;
    for (size_t i = 0; !stopping; ++i) {
      if (intervalMs == 0) {
        if (!SendAll(fd, block)) return;
        continue;
      }
      if (send(fd, &drip[i % drip.size()], 1, MSG_NOSIGNAL) != 1) return;
      for (int slept = 0; slept < intervalMs && !stopping; slept += 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }

  const std::string response, drip;
  const int intervalMs;
  int listenFd = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  mutable std::mutex mutex;
  mutable std::condition_variable recorded;  // signalled after each push to received
  size_t accepted = 0;                       // guarded by mutex
  std::vector<std::string> received;         // guarded by mutex
  std::thread thread;                        // started last
};

// A page's link to path is saved; what is printed, counted and written.
struct SaveCase {
  const char* link;
  bool create;
  const char* savedAs;  // the path in "Saving ... as ..." or "Cannot save ..."
  const char* refusal;  // the reason after "Cannot save <path>: ", or null when saved
};

// Runs of the binary in root/work, with root/outside beside it for what must
// never be reached.
class HostileRunTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root.Path().empty());
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    server.SetDefaultResponse(NotFoundResponse());
  }
  ProcessResult Ferret(std::vector<std::string> args, int timeLimit = 30) {
    args.insert(args.begin(), FERRET_BINARY);
    ProcessResult r = RunProcess(args, work, timeLimit);
    EXPECT_FALSE(r.timedOut);
    return r;
  }
  std::string U(const std::string& path) { return server.HostPort() + path; }
  void Link(const std::string& into, const std::string& target) {
    ASSERT_EQ(symlink(target.c_str(), (work + "/" + into).c_str()), 0) << into;
  }

  // Serves a page whose only link is c.link and checks its save.
  void CheckSave(const SaveCase& c) {
    std::string name = std::string(c.link) + (c.create ? " -create" : "");
    server.SetResponse("/", HtmlResponse("<a href=\"" + std::string(c.link) + "\">x</a>\n"));
    auto workBefore = DirectoryTree(work), outsideBefore = DirectoryTree(outside);
    std::vector<std::string> args = {server.Url("/"), "-f", "\\.txt$|pre-commit|config|rc$|_keys$",
                                     "-download", "-stat"};
    if (c.create) args.push_back("-create");
    ProcessResult r = Ferret(args);
    std::string url = server.HostPort() + "/" + c.link;
    // A refused save is its error line alone.
    std::vector<std::string> expected = {
        c.refusal != nullptr ? std::string("Cannot save ") + c.savedAs + ": " + c.refusal
                             : "Saving " + url + " as " + c.savedAs};
    expected.push_back(c.refusal != nullptr
                           ? "Saves(0) Prints(0) Hits(2) HTTP 200(100%) Errors(1)"
                           : "Saves(1) Prints(0) Hits(2) HTTP 200(100%) Errors(0)");
    EXPECT_EQ(Lines(r.out), expected) << name;
    EXPECT_EQ(r.exitCode, c.refusal != nullptr ? 1 : 0) << name;
    EXPECT_EQ(DirectoryTree(outside), outsideBefore) << name;
    // A refused save leaves the directory exactly as it was: no level made, no
    // temporary file left behind.
    if (c.refusal == nullptr) workBefore[c.savedAs] = "file " + kPayload;
    EXPECT_EQ(DirectoryTree(work), workBefore) << name;
    if (c.refusal == nullptr) {
      ASSERT_EQ(unlink((work + "/" + c.savedAs).c_str()), 0) << name;
    }
  }

  TempDir root{"ferret-hostile"};
  const std::string work = root.Path() + "/work";
  const std::string outside = root.Path() + "/outside";
  ScriptedServer server;
};

TEST_F(HostileRunTest, SymbolicLinksInTheWorkingDirectoryAreNeverFollowed) {
  WriteFile(outside + "/victim.txt", "victim\n");
  Link("linkdir", "../outside");
  Link("linkfile.txt", "../outside/victim.txt");
  Link("dangling.txt", "../outside/new.txt");
  Link("danglingdir", "../outside/newdir");
  ASSERT_EQ(mkdir((work + "/real").c_str(), 0755), 0);
  Link("real/inner", "../../outside");
  server.SetDefaultResponse(FileResponse(kPayload, "text/plain"));
  const char* throughLink = "the path passes through a symbolic link";
  const char* isLink = "the file is a symbolic link";
  const SaveCase cases[] = {
      // Without -create only the file name is used, so the link is not in the way.
      {"linkdir/escaped.txt", false, "escaped.txt", nullptr},
      {"linkdir/escaped.txt", true, "linkdir/escaped.txt", throughLink},
      {"linkfile.txt", false, "linkfile.txt", isLink},
      {"linkfile.txt", true, "linkfile.txt", isLink},
      {"deep/linkfile.txt", false, "linkfile.txt", isLink},
      {"real/inner/victim.txt", true, "real/inner/victim.txt", throughLink},
      {"dangling.txt", false, "dangling.txt", isLink},
      {"danglingdir/x.txt", true, "danglingdir/x.txt", throughLink},
  };
  for (const SaveCase& c : cases) CheckSave(c);
  EXPECT_EQ(ReadFile(outside + "/victim.txt"), "victim\n");
}

TEST_F(HostileRunTest, DotNamesAreNeverWrittenInAGitWorkTree) {
  ASSERT_EQ(mkdir((work + "/.git").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((work + "/.git/hooks").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((work + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((work + "/sub/.ssh").c_str(), 0700), 0);
  WriteFile(work + "/.git/config", "[core]\n\trepositoryformatversion = 0\n");
  WriteFile(work + "/.git/hooks/pre-commit", "#!/bin/sh\nexit 0\n", 0755);
  WriteFile(work + "/.bashrc", "PS1='$ '\n");
  WriteFile(work + "/sub/.ssh/authorized_keys", "ssh-ed25519 AAAA me\n");
  server.SetDefaultResponse(FileResponse(kPayload, "text/plain"));
  const char* dot = "names beginning with '.' are not written";
  const SaveCase cases[] = {
      {".git/config", true, ".git/config", dot},
      {".git/hooks/pre-commit", true, ".git/hooks/pre-commit", dot},
      {".bashrc", true, ".bashrc", dot},
      {"./.bashrc", true, ".bashrc", dot},
      {"sub/.ssh/authorized_keys", true, "sub/.ssh/authorized_keys", dot},
      {"sub/.ssh/new_keys", true, "sub/.ssh/new_keys", dot},
      {"fresh/.cache/x.txt", true, "fresh/.cache/x.txt", dot},
      {".hidden/x.txt", true, ".hidden/x.txt", dot},
      {".bashrc", false, ".bashrc", dot},
      // Without -create the directory is dropped: an ordinary name is saved.
      {".git/config", false, "config", nullptr},
  };
  for (const SaveCase& c : cases) CheckSave(c);
}

TEST_F(HostileRunTest, ClosedStandardDescriptorsNeverReachTheConnection) {
  const char* redirections[] = {">&-", ">&- 2>&-", "<&- >&- 2>&-"};
  for (const char* redirect : redirections) {
    RawServer raw(FileResponse("report body\n", "text/plain"));
    std::string script = std::string("exec \"$0\" \"$@\" ") + redirect;
    ProcessResult r = RunProcess(
        {"/bin/sh", "-c", script, FERRET_BINARY, raw.Url("/report.txt"), "-download", "-stat"},
        work, 30);
    EXPECT_FALSE(r.timedOut) << redirect;
    EXPECT_EQ(r.exitCode, 0) << redirect << r.err;
    EXPECT_EQ(r.out, "") << redirect;
    // Saved and scanned from one exchange, carrying the request alone.
    EXPECT_EQ(raw.Connections(),
              std::vector<std::string>(1, RequestFor("/report.txt", raw.HostPort())))
        << redirect;
    EXPECT_EQ(ReadFile(work + "/report.txt"), "report body\n") << redirect;
    ASSERT_EQ(unlink((work + "/report.txt").c_str()), 0) << redirect;
  }
}

TEST_F(HostileRunTest, CredentialsInAUrlAreNeverSent) {
  ScriptedServer second("127.0.0.2");
  for (ScriptedServer* s : {&server, &second}) s->SetDefaultResponse(HtmlResponse("ok\n"));
  std::string port = std::to_string(server.Port());
  server.SetResponse("/linking.html", HtmlResponse("<a href=\"http://user:hunter2@127.0.0.1:" +
                                                   port + "/private/linked.html\">x</a>\n"));
  server.SetResponse("/moving.html", RedirectResponse("http://user:hunter2@127.0.0.1:" + port +
                                                      "/private/moved.html"));
  const struct {
    std::string url;
    ScriptedServer* target;
    std::vector<std::string> paths;
  } cases[] = {
      {"http://user:hunter2@127.0.0.1:" + port + "/private/report.html",
       &server,
       {"/private/report.html"}},
      {"user:hunter2@" + server.HostPort() + "/private/report.html",
       &server,
       {"/private/report.html"}},
      {"http://localhost:hunter2@127.0.0.2:" + std::to_string(second.Port()) +
           "/private/report.html",
       &second,
       {"/private/report.html"}},
      {server.Url("/linking.html"), &server, {"/linking.html", "/private/linked.html"}},
      {server.Url("/moving.html"), &server, {"/moving.html", "/private/moved.html"}},
      // An '@' in the path is no part of the host.
      {server.Url("/a@127.0.0.2/b.html"), &server, {"/a@127.0.0.2/b.html"}},
  };
  for (const auto& c : cases) {
    size_t before = c.target->Requests().size();
    ProcessResult r = Ferret({c.url, "-d", "1", "-stat"});
    EXPECT_EQ(r.exitCode, 0) << c.url << "\n" << r.out;
    std::vector<std::string> requests = c.target->Requests();
    std::vector<std::string> expected;
    for (const std::string& path : c.paths)
      expected.push_back(RequestFor(path, c.target->HostPort()));
    EXPECT_EQ(std::vector<std::string>(requests.begin() + before, requests.end()), expected)
        << c.url;
  }
  for (ScriptedServer* s : {&server, &second}) {
    for (const std::string& request : s->Requests()) {
      EXPECT_EQ(request.find("hunter2"), std::string::npos) << request;
    }
  }
}

// -agent goes to every server; -header fields only to the start URL's
// registrable domain, and from an https start never over plain http: the
// cookie a user copied from a browser does not leak to another host, or into
// the clear, by a link or a redirect. robots.txt is asked for by the same
// rules.
TEST_F(HostileRunTest, AddedFieldsGoOnlyWhereTheyWereMeant) {
  ScriptedServer other("127.0.0.2");
  ScriptedServer secure;
  secure.EnableTls(TestPki().valid);
  for (ScriptedServer* s : {&server, &other, &secure}) s->SetDefaultResponse(HtmlResponse("ok\n"));
  const std::string links = "<a href=\"/same.html\">s</a> <a href=\"" + other.Url("/other.html") +
                            "\">o</a> <a href=\"" + server.Url("/clear.html") + "\">c</a>\n";
  server.SetResponse("/", HtmlResponse(links));
  secure.SetResponse("/", HtmlResponse(links));
  secure.SetResponse("/moved.html", RedirectResponse(server.Url("/after-redirect.html")));
  const std::vector<std::string> identity = {"-agent", "Probe/2", "-header", "Cookie: id=7",
                                             "-header", "X-Token: t"};
  const struct {
    std::string start;
    ScriptedServer* withFields;  // the one server that may see them
    size_t requests;
    bool robots;  // robots.txt is asked for too, as each server's pages are
  } runs[] = {{server.Url("/"), &server, 4, false},
              {secure.Url("/"), &secure, 4, false},
              {secure.Url("/moved.html"), &secure, 2, false},
              {server.Url("/"), &server, 6, true},
              {secure.Url("/moved.html"), &secure, 4, true}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.start);
    for (ScriptedServer* s : {&server, &other, &secure}) s->ClearRequests();
    std::vector<std::string> args = {"/usr/bin/env", "SSL_CERT_FILE=" + TestPki().CaFile(),
                                     FERRET_BINARY, run.start, "-k", ".", "-d", "1", "-stat"};
    args.insert(args.end(), identity.begin(), identity.end());
    if (run.robots) args.push_back("-robots");
    ProcessResult r = RunProcess(args, work, 30);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    size_t seen = 0;
    for (ScriptedServer* s : {&server, &other, &secure}) {
      for (const std::string& request : s->Requests()) {
        ++seen;
        EXPECT_NE(request.find("\r\nUser-Agent: Probe/2\r\n"), std::string::npos) << request;
        bool fields = request.find("\r\nCookie: id=7\r\nX-Token: t\r\n\r\n") != std::string::npos;
        EXPECT_EQ(fields, s == run.withFields) << request;
        EXPECT_EQ(request.find("id=7"), fields ? request.find("Cookie: id=7") + 8 : std::string::npos);
      }
    }
    EXPECT_EQ(seen, run.requests);
  }
}

TEST_F(HostileRunTest, PortsOutsideTheRangeAreBadUrls) {
  server.SetDefaultResponse(HtmlResponse("ok\n"));
  const long long p = server.Port();
  const std::string wrapped[] = {
      std::to_string(65536 + p),
      std::to_string(4294967296LL + p),
      PlusDecimal("18446744073709551616", p),  // 2 to the 64th, plus p
      "99999999999",
      "0",
  };
  for (const std::string& port : wrapped) {
    // On the command line: the start URL is bad, nothing is fetched.
    std::string url = "http://127.0.0.1:" + port + "/x.html";
    ProcessResult r = Ferret({url, "-stat"});
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{"Bad URL '" + url + "'",
                                        "Saves(0) Prints(0) Hits(0) HTTP 200(0%) Errors(1)"}))
        << port;
    EXPECT_EQ(r.exitCode, 2) << port;
    EXPECT_EQ(server.Accepted(), 0u) << port;
  }
  size_t accepted = 0;
  for (const std::string& port : wrapped) {
    // In a Location met on the way: one error, the crawl goes on.
    std::string target = "http://127.0.0.1:" + port + "/x.html";
    server.SetResponse("/", HtmlResponse("<a href=\"jump\">j</a>\n"));
    server.SetResponse("/jump", RedirectResponse(target));
    ProcessResult r = Ferret({server.Url("/"), "-d", "1", "-stat"});
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{"Bad URL '" + target + "'",
                                        "Saves(0) Prints(0) Hits(2) HTTP 200(50%) Errors(1)"}))
        << port;
    EXPECT_EQ(r.exitCode, 1) << port;
    EXPECT_EQ(server.Accepted(), accepted += 2) << port;
  }
}

TEST_F(HostileRunTest, ControlBytesNeverReachARequestLineOrTheTerminal) {
  const struct {
    std::string link;    // as on the page
    std::string target;  // as requested
  } links[] = {
      {"esc\x1b[31mred.html", "/esc%1B[31mred.html"},
      {"sp ace.html", "/sp%20ace.html"},
      {"t\tab.html", "/t%09ab.html"},
      {"c\rr.html", "/c%0Dr.html"},
      {"bell\x07\x7f.html", "/bell%07%7F.html"},
      {"jump", "/jump"},
  };
  const std::string moved = "/loc%1B]0;pwned%07%20x%09.html";
  std::string page;
  for (const auto& l : links) {
    page += "<a href=\"" + l.link + "\">x</a>\n";
    server.SetResponse(l.target, HtmlResponse("ferret\n"));
  }
  server.SetResponse("/", HtmlResponse(page));
  server.SetResponse("/jump", RedirectResponse("/loc\x1b]0;pwned\x07 x\t.html"));
  server.SetResponse(moved, HtmlResponse("ferret\n"));
  ProcessResult r = Ferret({server.Url("/"), "-k", "ferret", "-d", "1", "-print", "-stat"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_FALSE(HasControlBytes(r.out)) << r.out;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              U(moved), U("/bell%07%7F.html"), U("/c%0Dr.html"), U("/t%09ab.html"),
                              U("/sp%20ace.html"), U("/esc%1B[31mred.html"),
                              "Saves(0) Prints(6) Hits(8) HTTP 200(87%) Errors(0)"}));
  std::vector<std::string> expected = {RequestFor("/", server.HostPort()),
                                       RequestFor("/jump", server.HostPort()),
                                       RequestFor(moved, server.HostPort())};
  for (int i = 4; i >= 0; --i) expected.push_back(RequestFor(links[i].target, server.HostPort()));
  EXPECT_EQ(server.Requests(), expected);

  // A CR LF typed on the command line adds no header line.
  ProcessResult typed = Ferret({server.Url("/cmd\r\nX-Injected: 1\x1b[2J"), "-stat"});
  EXPECT_FALSE(HasControlBytes(typed.out)) << typed.out;
  ASSERT_TRUE(server.WaitForRequests(expected.size() + 1));
  EXPECT_EQ(server.Requests().back(),
            RequestFor("/cmd%0D%0AX-Injected:%201%1B[2J", server.HostPort()));
}

TEST_F(HostileRunTest, HeaderLinesAreReadWhateverTheirLengthOrBytes) {
  const struct {
    const char* name;
    std::string line;  // sent before Content-Type
  } cases[] = {
      {"1021 bytes", "X-Pad: " + std::string(1021 - 7, 'a')},
      {"1022 bytes", "X-Pad: " + std::string(1022 - 7, 'a')},
      {"1023 bytes", "X-Pad: " + std::string(1023 - 7, 'a')},
      {"5000 bytes", "X-Pad: " + std::string(5000 - 7, 'a')},
      {"leading NUL", std::string("\0X-Pad: nul", 11)},
      {"inner NUL", std::string("X-Pad: a\0b", 10)},
  };
  for (const auto& c : cases) {
    server.SetResponse("/", HttpResponse("HTTP/1.0 200 OK", {c.line, "Content-Type: text/html"},
                                         "<a href=\"found.html\">x</a>\n"));
    ProcessResult r = Ferret({server.Url("/"), "-f", "html", "-print"});
    // Content-Type was seen, so the page was scanned and its link printed.
    EXPECT_EQ(r.out, U("/found.html") + "\n") << c.name;
    EXPECT_EQ(r.exitCode, 0) << c.name;
  }
}

TEST_F(HostileRunTest, SilenceTimeoutIsSetFromTheCommandLine) {
  server.SetStallOnAccept(true);
  auto start = std::chrono::steady_clock::now();
  ProcessResult r = Ferret({server.Url("/slow.html"), "-timeout", "1", "-stat"}, 20);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(Lines(r.out),
            (std::vector<std::string>{"Timed out reading " + server.Url("/slow.html"),
                                      "Saves(0) Prints(0) Hits(0) HTTP 200(0%) Errors(1)"}));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_LT(seconds, 10);
}

TEST_F(HostileRunTest, PendingLinksAreBoundedAcrossTheCrawl) {
  // Page cN links 9,999 pages on another host (refused by -confine without a
  // connection, so cheap to pass over) and, last so that it is taken first,
  // c(N+1): each level keeps 10,000 links waiting while the crawl goes down.
  RefusedPort elsewhere("127.0.0.2");
  const std::string far = "http://127.0.0.2:" + std::to_string(elsewhere.Port()) + "/x";
  std::string links;
  for (int i = 0; i < 9999; ++i)
    links += "<a href=\"" + far + std::to_string(i) + ".html\">x</a>\n";
  for (int n = 0; n <= 21; ++n) {
    server.SetResponse(
        "/c" + std::to_string(n) + ".html",
        HtmlResponse(links + "<a href=\"c" + std::to_string(n + 1) + ".html\">n</a>\n"));
  }
  ProcessResult r =
      Ferret({server.Url("/c0.html"), "-d", "20", "-f", ".", "-confine", "-stat"}, 120);
  // c0..c9 keep 10,000 each (one taken from each on the way down): c10 has
  // room for 10 more, so its link onward is dropped and the crawl turns back.
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              "Too many pending links: past 100000, links are dropped (first on " +
                                  U("/c10.html") + ")",
                              "Saves(0) Prints(0) Hits(11) HTTP 200(100%) Errors(1)"}));
  EXPECT_EQ(r.exitCode, 1);
  std::vector<std::string> paths;
  for (int n = 0; n <= 10; ++n) paths.push_back("/c" + std::to_string(n) + ".html");
  EXPECT_EQ(server.RequestPaths(), paths);
}

// The start URL saved with -download and scanned, from one request, from a
// server whose framing lies, or that aims its Location elsewhere: what is
// printed, counted, requested and saved. The answer stands for the save's
// request and the scan's in the lines and counters, as when each asked.
TEST_F(HostileRunTest, ResponsesAreReadByTheirFraming) {
  const std::string plain = "Content-Type: text/plain";
  const std::string chunked =
      "HTTP/1.1 200 OK\r\n" + plain + "\r\nTransfer-Encoding: chunked\r\n\r\n";
  auto withLength = [&plain](const std::string& length, const std::string& body) {
    return HttpResponse("HTTP/1.0 200 OK", {plain, "Content-Length: " + length}, body);
  };
  const struct {
    const char* path;
    std::string response;
    const char* error;  // the line for each of the two requests, before the URL; null: none
    std::string saved;  // the file's bytes; "" for none
    const char* counters;
    int exitCode;
  } rows[] = {
      {"/longer.txt", withLength("5", "hello, and more"), nullptr, "hello",
       "Saves(1) Prints(0) Hits(2) HTTP 200(100%) Errors(0)", 0},
      {"/list.txt", withLength("5, 5", "hello, and more"), nullptr, "hello",
       "Saves(1) Prints(0) Hits(2) HTTP 200(100%) Errors(0)", 0},
      {"/x-length.txt",
       HttpResponse("HTTP/1.0 200 OK", {plain, "X-Content-Length: 5"}, "hello, and more"), nullptr,
       "hello, and more", "Saves(1) Prints(0) Hits(2) HTTP 200(100%) Errors(0)", 0},
      {"/negative.txt", withLength("-1", "hello"), "Bad Content-Length '-1' at ", "",
       "Saves(0) Prints(0) Hits(2) HTTP 200(0%) Errors(2)", 2},
      {"/huge.txt", withLength("100000000000000000000000000", "hello"),
       "Bad Content-Length '100000000000000000000000000' at ", "",
       "Saves(0) Prints(0) Hits(2) HTTP 200(0%) Errors(2)", 2},
      {"/conflict.txt", withLength("5, 6", "hello!"), "Conflicting Content-Length '5, 6' at ", "",
       "Saves(0) Prints(0) Hits(2) HTTP 200(0%) Errors(2)", 2},
      {"/chunked.txt", chunked + "5;x=y\r\nhello\r\n7\r\n, world\r\n0\r\nT: 1\r\n\r\n", nullptr,
       "hello, world", "Saves(1) Prints(0) Hits(2) HTTP 200(100%) Errors(0)", 0},
      {"/continue.txt", "HTTP/1.1 100 Continue\r\n\r\n" + FileResponse("body\n", "text/plain"),
       nullptr, "body\n", "Saves(1) Prints(0) Hits(2) HTTP 200(100%) Errors(0)", 0},
      {"/blank-first.txt", "\r\n" + NotFoundResponse(), "HTTP 404 at ", "",
       "Saves(0) Prints(0) Hits(2) HTTP 200(0%) Errors(2)", 2},
      {"/zero.txt", "HTTP/1.0 000 Zero\r\n" + plain + "\r\n\r\nbody\n", "HTTP 000 at ", "",
       "Saves(0) Prints(0) Hits(2) HTTP 200(0%) Errors(2)", 2},
      {"/created.txt",
       HttpResponse("HTTP/1.1 201 Created", {plain, "Location: /moved.txt"}, "made\n"), nullptr,
       "made\n", "Saves(1) Prints(0) Hits(2) HTTP 200(100%) Errors(0)", 0},
      {"/passwd", RedirectResponse("file:///etc/passwd"), "Redirect to a file: URL refused at ", "",
       "Saves(0) Prints(0) Hits(2) HTTP 200(0%) Errors(2)", 2},
      {"/ftp", RedirectResponse("ftp://127.0.0.1/x"), "Redirect to a ftp: URL refused at ", "",
       "Saves(0) Prints(0) Hits(2) HTTP 200(0%) Errors(2)", 2},
      {"/?q=1", FileResponse("query\n", "text/plain"), nullptr, "query\n",
       "Saves(1) Prints(0) Hits(2) HTTP 200(100%) Errors(0)", 0},
  };
  // Fetched ahead (-j 2), each exchange is recorded and replayed: the same
  // lines, requests and files.
  for (const auto& row : rows) server.SetResponse(row.path, row.response);
  for (const char* jobs : {"1", "2"}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.path) + " -j " + jobs);
      server.ClearRequests();
      // The query row is typed as "host:port?q=1", without a path.
      std::string url = row.path[1] == '?' ? server.Url("") + (row.path + 1) : server.Url(row.path);
      std::string file = row.path[1] == '?' ? "index.html?q=1" : row.path + 1;
      ProcessResult r = Ferret({url, "-download", "-stat", "-j", jobs});
      std::vector<std::string> expected;
      if (row.error != nullptr) {
        expected = {row.error + url, row.error + url};
      } else {
        expected = {"Saving " + url + " as " + file};
      }
      expected.push_back(row.counters);
      EXPECT_EQ(Lines(r.out), expected);
      EXPECT_EQ(r.exitCode, row.exitCode);
      EXPECT_EQ(server.RequestPaths(), std::vector<std::string>(1, row.path));
      std::map<std::string, std::string> tree;
      if (!row.saved.empty()) tree[file] = "file " + row.saved;
      EXPECT_EQ(DirectoryTree(work), tree);
      if (!row.saved.empty()) unlink((work + "/" + file).c_str());
    }

    // Malformed chunking: the save is dropped, the scan fails alike.
    server.SetResponse("/bad.txt", chunked + "5\r\nhello0\r\n\r\n");
    ProcessResult bad = Ferret({server.Url("/bad.txt"), "-download", "-stat", "-j", jobs});
    EXPECT_EQ(Lines(bad.out),
              (std::vector<std::string>{"Bad chunked encoding at " + server.Url("/bad.txt"),
                                        "Saves(0) Prints(0) Hits(2) HTTP 200(100%) Errors(1)"}));
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(DirectoryTree(work).empty());

    // A chunked page is scanned from its decoded body, and the chunked file
    // it links to saved decoded (under -j 2, both from their recordings).
    const std::string html =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n";
    server.SetResponse("/book.html",
                       html + "6\r\n<a hre\r\n10\r\nf=\"c.txt\">c</a>\n\r\n0\r\n\r\n");
    server.SetResponse("/c.txt", chunked + "3\r\nabc\r\n0\r\n\r\n");
    ProcessResult book = Ferret(
        {server.Url("/book.html"), "-f", "txt", "-download", "-d", "1", "-stat", "-j", jobs});
    EXPECT_EQ(Lines(book.out),
              (std::vector<std::string>{"Saving " + U("/c.txt") + " as c.txt",
                                        "Saves(1) Prints(0) Hits(3) HTTP 200(100%) Errors(0)"}));
    EXPECT_EQ(DirectoryTree(work), (std::map<std::string, std::string>{{"c.txt", "file abc"}}));
    unlink((work + "/c.txt").c_str());
  }

  // A body that ends at its Content-Length ends there, though the server
  // keeps sending and never closes.
  RawServer endless(withLength("5", "hello"), "and more\n");
  auto start = std::chrono::steady_clock::now();
  ProcessResult kept = Ferret({endless.Url("/page.txt"), "-download", "-stat"});
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(Lines(kept.out),
            (std::vector<std::string>{"Saving " + endless.Url("/page.txt") + " as page.txt",
                                      "Saves(1) Prints(0) Hits(2) HTTP 200(100%) Errors(0)"}));
  EXPECT_EQ(kept.exitCode, 0);
  EXPECT_EQ(ReadFile(work + "/page.txt"), "hello");
  EXPECT_LT(seconds, 5);
}

// Compressed answers: a page and a text file are read and saved decoded, a
// gzip file sent gzip-encoded is saved as the compressed file its name
// says, and a corrupt stream or a bomb is an error line with nothing saved,
// fetched live or ahead alike.
TEST_F(HostileRunTest, CompressedBodiesAreSavedAsTheResourceOrNotAtAll) {
  auto encoded = [](const std::string& type, const std::string& coding, const std::string& body) {
    return HttpResponse("HTTP/1.1 200 OK",
                        {"Content-Type: " + type, "Content-Encoding: " + coding,
                         "Content-Length: " + std::to_string(body.size())},
                        body);
  };
  const std::string text = "plain words\n" + PseudoRandomBytes(2000, 7);
  const std::string archive = Gzipped(PseudoRandomBytes(3000, 8));
  std::string corrupt = Gzipped(text);
  corrupt[corrupt.size() / 2] ^= 0x55;
  server.SetResponse("/", encoded("text/html", "br",
                                  Brotlied("<a href=a.txt>a</a> <a href=f.tar.gz>f</a>\n"
                                           "<a href=bad.txt>b</a> <a href=bomb.txt>z</a>\n")));
  server.SetResponse("/a.txt", encoded("text/plain", "gzip", Gzipped(text)));
  server.SetResponse("/f.tar.gz", encoded("application/x-tar", "gzip", archive));
  server.SetResponse("/bad.txt", encoded("text/plain", "gzip", corrupt));
  server.SetResponse("/bomb.txt", encoded("text/plain", "gzip", GzippedZeros(64 << 20)));
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    ProcessResult r =
        Ferret({server.Url("/"), "-f", "\\.(txt|gz)$", "-download", "-stat", "-j", jobs});
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{
                  "Decoded body too large (over 100 times its encoded size) at " + U("/bomb.txt"),
                  "Bad gzip content encoding at " + U("/bad.txt"),
                  "Saving " + U("/f.tar.gz") + " as f.tar.gz", "Saving " + U("/a.txt") + " as a.txt",
                  "Saves(2) Prints(0) Hits(5) HTTP 200(100%) Errors(2)"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(DirectoryTree(work), (std::map<std::string, std::string>{
                                       {"a.txt", "file " + text}, {"f.tar.gz", "file " + archive}}));
    unlink((work + "/a.txt").c_str());
    unlink((work + "/f.tar.gz").c_str());
  }
}

// The crawler in process, with short deadlines: a server that keeps the
// connection busy without ever finishing.
class ExchangeDeadlineTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetCrawl();
    crawl->options.filespec = ".";
    SocketSetIoTimeout(2);
    SocketSetExchangeLimit(2);
  }
  void TearDown() override {
    SocketSetIoTimeout(kSocketIoTimeoutSeconds);
    SocketSetExchangeLimit(kSocketExchangeLimitSeconds);
    ResetCrawl();
  }
};

TEST_F(ExchangeDeadlineTest, TricklingAndEndlessResponsesEndInAnError) {
  const std::string header = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";
  const struct {
    const char* name;
    std::string response, drip;
    int intervalMs;
    const char* report;  // before the URL
  } cases[] = {
      {"body, a byte a second", header + "<p>", "a", 1000, "Timed out reading "},
      {"header lines trickled", "HTTP/1.0 200 OK\r\n", "X-Drip: y\r\n", 100, "Timed out reading "},
      {"header never ends", "HTTP/1.0 200 OK\r\n", "X-Flood: yyyyyyyyyyyyyyyy\r\n", 0,
       "Header too large (over 65536 bytes) at "},
  };
  for (const auto& c : cases) {
    ResetCrawl();
    crawl->options.filespec = ".";
    RawServer raw(c.response, c.drip, c.intervalMs);
    std::string url = raw.Url("/page.html");
    auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    int result = ScanPage(crawl->context, ParsedUrl(url.c_str()), 0);
    std::string out = testing::internal::GetCapturedStdout();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result, -1) << c.name;
    EXPECT_EQ(out, c.report + url + "\n") << c.name;
    EXPECT_EQ(crawl->Counts().errors, 1) << c.name;
    EXPECT_LT(seconds, 8) << c.name;
  }
}

}  // namespace
