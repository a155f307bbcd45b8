// Url: the split of a URL into its parts, the resolution of links, and the
// identity and request forms built from the parts.
#include <gtest/gtest.h>

#include <string>

#include "net/Url.h"

namespace {

TEST(Url, SplitsIntoParts) {
  const struct {
    const char* url;
    bool secure;
    const char* host;
    int port;
    const char* path;
    bool hasQuery;
    const char* query;
    const char* fragment;
    const char* dir;
    const char* file;
  } cases[] = {
      {"http://host", false, "host", 80, "/", false, "", "", "", ""},
      {"HtTpS://Host/a/b.html", true, "Host", 443, "/a/b.html", false, "", "", "a", "b.html"},
      {"host:81/docs/guide/a.html", false, "host", 81, "/docs/guide/a.html", false, "", "",
       "docs/guide", "a.html"},
      {"http://host/a/b.html?x=1&y=2#sec", false, "host", 80, "/a/b.html", true, "x=1&y=2", "sec",
       "a", "b.html?x=1&y=2"},
      {"http://host/list?", false, "host", 80, "/list", true, "", "", "", "list?"},
      {"http://host#top?x", false, "host", 80, "/", false, "", "top?x", "", ""},
      {"http://user:pw@host:8080/p/", false, "host", 8080, "/p/", false, "", "", "p", ""},
      {"https://a@b@host/x", true, "host", 443, "/x", false, "", "", "", "x"},
      {"http://[::1]:8080/a/b", false, "::1", 8080, "/a/b", false, "", "", "a", "b"},
      {"[2001:db8::7]/", false, "2001:db8::7", 80, "/", false, "", "", "", ""},
      {"http://host:/x", false, "host", 80, "/x", false, "", "", "", "x"},
      {"host:0080/x", false, "host", 80, "/x", false, "", "", "", "x"},
      {"", false, "", 80, "/", false, "", "", "", ""},
  };
  for (const auto& c : cases) {
    Url url;
    UrlProblem problem;
    ASSERT_TRUE(url.Parse(c.url, &problem)) << c.url;
    EXPECT_STREQ(url.Text(), c.url);
    EXPECT_EQ(url.Secure(), c.secure) << c.url;
    EXPECT_STREQ(url.Host(), c.host) << c.url;
    EXPECT_EQ(url.Port(), c.port) << c.url;
    EXPECT_STREQ(url.Path(), c.path) << c.url;
    EXPECT_EQ(url.HasQuery(), c.hasQuery) << c.url;
    EXPECT_STREQ(url.Query(), c.query) << c.url;
    EXPECT_STREQ(url.Fragment(), c.fragment) << c.url;
    EXPECT_STREQ(url.Dir(), c.dir) << c.url;
    EXPECT_STREQ(url.File(), c.file) << c.url;
  }
}

TEST(Url, BadUrlsLeaveThePartsAlone) {
  const char* bad[] = {"host:0/",     "https://host:0/x", "host:65536/",  "http://host:4294967376/",
                       "host:8x/",    "host:81:82/",      "http://[::1/", "http://[::1]x/",
                       "[::1]:0/a#f", "http://host:-1/"};
  for (const char* text : bad) {
    Url url;
    UrlProblem problem;
    ASSERT_TRUE(url.Parse("http://kept:81/d/f?q", &problem));
    EXPECT_FALSE(url.Parse(text, &problem)) << text;
    EXPECT_EQ(problem.kind, FailureKind::kBadUrl) << text;
    EXPECT_STREQ(problem.url, text);
    EXPECT_STREQ(url.Text(), "http://kept:81/d/f?q") << text;
    EXPECT_STREQ(url.Host(), "kept") << text;
    EXPECT_EQ(url.Port(), 81) << text;
    EXPECT_STREQ(url.RequestTarget(), "/d/f?q") << text;
  }
}

TEST(Url, RequestTargetAndAuthority) {
  const struct {
    const char* url;
    const char* target;
    const char* authority;
  } cases[] = {
      {"http://host", "/", "host"},
      {"http://host:80/a/b.html", "/a/b.html", "host"},
      {"host:81/a/", "/a/", "host:81"},
      {"https://host:443/x?q=a/b#f", "/x?q=a/b", "host"},
      {"https://host:80/x?", "/x?", "host:80"},
      {"http://u:secret@host/x", "/x", "host"},
      {"http://[::1]/x", "/x", "[::1]"},
      {"https://[fe80::2]:8443/", "/", "[fe80::2]:8443"},
  };
  for (const auto& c : cases) {
    Url url;
    UrlProblem problem;
    ASSERT_TRUE(url.Parse(c.url, &problem)) << c.url;
    EXPECT_STREQ(url.RequestTarget(), c.target) << c.url;
    EXPECT_STREQ(url.Authority(), c.authority) << c.url;
    // The request line and saved-file code rebuild the target from Dir and File.
    std::string rebuilt =
        "/" + std::string(url.Dir()) + (url.Dir().IsEmpty() ? "" : "/") + std::string(url.File());
    EXPECT_EQ(rebuilt, std::string(url.RequestTarget())) << c.url;
  }
}

TEST(Url, ResolvesLinksIntoParsedTargets) {
  const struct {
    const char* page;
    const char* link;
    const char* text;
    const char* host;
    const char* target;
  } cases[] = {
      {"http://host/dir/list.html", "?page=2", "host:80/dir/list.html?page=2", "host",
       "/dir/list.html?page=2"},
      {"http://host/dir/list.html?page=1", "?", "host:80/dir/list.html?", "host",
       "/dir/list.html?"},
      {"https://host/x?q=1", "?q=2#f", "https://host:443/x?q=2", "host", "/x?q=2"},
      {"host:81/a/b/", "../c.html", "host:81/a/b/../c.html", "host", "/a/b/../c.html"},
      {"http://host/a/", "./d/./e.html", "host:80/a/./d/./e.html", "host", "/a/./d/./e.html"},
      {"http://u:pw@host/a/x.html", "y.html", "host:80/a/y.html", "host", "/a/y.html"},
      {"http://[::1]:8080/a/x.html", "y.html", "[::1]:8080/a/y.html", "::1", "/a/y.html"},
      {"http://[::1]/a/", "/z", "[::1]:80/z", "::1", "/z"},
      {"https://host/a", "//other:81/p?q#f", "https://other:81/p?q", "other", "/p?q"},
      {"http://host/a/x.html?s=1#top", "#b", "http://host/a/x.html?s=1", "host", "/a/x.html?s=1"},
      {"http://host/a/x.html", "HTTP://Other/y#f", "HTTP://Other/y", "Other", "/y"},
  };
  for (const auto& c : cases) {
    Url page, target;
    UrlProblem problem;
    ASSERT_TRUE(page.Parse(c.page, &problem)) << c.page;
    ASSERT_TRUE(page.Resolve(c.link, &target, &problem)) << c.page << " " << c.link;
    EXPECT_STREQ(target.Text(), c.text) << c.page << " " << c.link;
    EXPECT_STREQ(target.Host(), c.host) << c.page << " " << c.link;
    EXPECT_STREQ(target.RequestTarget(), c.target) << c.page << " " << c.link;
    CStr resolved;
    ASSERT_TRUE(Url::Resolve(c.page, c.link, &resolved, &problem));
    EXPECT_STREQ(resolved, c.text) << c.page << " " << c.link;
  }
}

TEST(Url, ResolveRefusesWhatCannotBeRequested) {
  Url page, target;
  UrlProblem problem;
  ASSERT_TRUE(
      page.Parse(("http://host/" + std::string(kMaxUrlLength, 'd') + "/").c_str(), &problem));
  ASSERT_TRUE(target.Parse("http://kept/", &problem));
  EXPECT_FALSE(page.Resolve("?q", &target, &problem));
  EXPECT_EQ(problem.kind, FailureKind::kUrlTooLong);
  EXPECT_FALSE(page.Resolve("http://other:0/", &target, &problem));
  EXPECT_EQ(problem.kind, FailureKind::kBadUrl);
  EXPECT_STREQ(problem.url, "http://other:0/");
  EXPECT_STREQ(target.Text(), "http://kept/");
}

TEST(Url, LinksWithOtherSchemesAreRecognised) {
  const struct {
    const char* link;
    bool other;
  } cases[] = {
      {"javascript:void(0)", true},
      {"tel:+441234", true},
      {"data:text/plain,x", true},
      {"ftp://x/y", true},
      {"MAILTO:a@b", true},
      {"svn+ssh://h/r", true},
      {"http://x/", false},
      {"HTTPS://x/", false},
      {"page.html", false},
      {"/a:b", false},
      {"../x:y", false},
      {"#top", false},
      {"", false},
      {"9p:x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Url::HasOtherScheme(c.link), c.other) << c.link;
}

TEST(Url, CanonicalKeys) {
  const struct {
    const char* url;
    const char* key;
  } cases[] = {
      {"http://Host.Example/a.html", "http://host.example:80/a.html"},
      {"host.example:80/a.html", "http://host.example:80/a.html"},
      {"HTTP://host.example/a.html#top", "http://host.example:80/a.html"},
      {"http://host.example/x/../a.html", "http://host.example:80/a.html"},
      {"http://host.example/./x/./a.html", "http://host.example:80/x/a.html"},
      {"http://host.example/x/y/..", "http://host.example:80/x/"},
      {"http://host.example/../../a.html", "http://host.example:80/a.html"},
      {"http://host.example/docs/", "http://host.example:80/docs/"},
      {"http://host.example", "http://host.example:80/"},
      {"https://host.example:443/a", "https://host.example:443/a"},
      {"https://host.example/a", "https://host.example:443/a"},
      {"http://host.example:8080/a?q=1", "http://host.example:8080/a?q=1"},
      {"http://host.example/x/../a?q=../b", "http://host.example:80/a?q=../b"},
      {"http://host.example/a?", "http://host.example:80/a?"},
      {"http://host.example/a?#top", "http://host.example:80/a?"},
      {"http://host.example/a#top?q", "http://host.example:80/a"},
      {"http://u:pw@host.example/a", "http://host.example:80/a"},
      {"http://[::1]:8080/a", "http://[::1]:8080/a"},
      {"HTTP://[FE80::A]/", "http://[fe80::a]:80/"},
  };
  for (const auto& c : cases) {
    Url url;
    UrlProblem problem;
    ASSERT_TRUE(url.Parse(c.url, &problem)) << c.url;
    EXPECT_EQ(url.Key(), c.key) << c.url;
    // The hash of the key, fed without building it, is the key's.
    Fnv1a64 hash;
    url.HashKeyInto(&hash);
    EXPECT_EQ(hash.Value(), Fnv1a64Of(c.key)) << c.url;
  }
}

// SameKey answers most pairs without building keys: every pair of these,
// equal by their keys or not, must get the keys' answer.
// The quick check gives what resolving gives, on every side of the length
// limit, for every form of link and of page.
TEST(Url, CanResolveAgreesWithResolve) {
  const char* pages[] = {"http://h.example/", "https://h.example:8443/a/b/c.html?q=1",
                         "http://[::1]:8080/dir/", "host:81/x/y", "http://u:p@h.example/a"};
  const char* forms[] = {"%s", "/%s", "?%s", "//other.example/%s", "http://o.example/%s",
                         "http://o.example:0/%s", "%s#frag", "#%s", "a/../%s?x#y"};
  for (const char* pageText : pages) {
    Url page;
    UrlProblem problem;
    ASSERT_TRUE(page.Parse(pageText, &problem)) << pageText;
    for (const char* form : forms) {
      for (size_t pad = kMaxUrlLength - 80; pad <= kMaxUrlLength + 2; ++pad) {
        std::string link = form;
        link.replace(link.find("%s"), 2, std::string(pad, 'p'));
        UrlProblem quick, full;
        Url target;
        bool resolves = page.Resolve(link.c_str(), &target, &full);
        ASSERT_EQ(page.CanResolve(link.c_str(), &quick), resolves)
            << pageText << " " << form << " " << pad;
        if (resolves) continue;
        EXPECT_EQ(quick.kind, full.kind);
        EXPECT_STREQ(quick.url, full.url);
      }
    }
  }
}

TEST(Url, SameKeyAgreesWithKeys) {
  const char* urls[] = {
      "http://h.example/x/y/..", "http://h.example/x/", "http://h.example/x/.",
      "http://h.example/x//", "http://h.example/x", "http://H.example/x/z/../",
      "http://h.example/a.html", "http://h.example/b/../a.html", "http://h.example//a.html",
      "http://h.example/a.html?", "http://h.example/a.html?q", "http://h.example:81/a.html",
      "https://h.example/a.html", "http://h.example/", "http://h.example", "http://h.example/..",
  };
  for (const char* a : urls) {
    for (const char* b : urls) {
      Url first, second;
      UrlProblem problem;
      ASSERT_TRUE(first.Parse(a, &problem) && second.Parse(b, &problem)) << a << " " << b;
      EXPECT_EQ(first.SameKey(second), first.Key() == second.Key()) << a << " " << b;
    }
  }
}

// Rows the single split pattern once read wrongly: what it gave, then what
// the URL means.
TEST(Url, MendedSplits) {
  const struct {
    const char* page;
    const char* link;  // nullptr: the page alone is split
    const char* before;
    const char* after;
  } cases[] = {
      {"http://example.org?x=1", nullptr, "host example.org?x=1", "host example.org"},
      {"http://[::1]:8080/", nullptr, "host [", "host ::1"},
      {"http://host/dir/list.html", "?page=2", "host:80/dir/?page=2",
       "host:80/dir/list.html?page=2"},
      {"http://host/search?q=a/b", "next.html", "host:80/search?q=a/next.html",
       "host:80/next.html"},
  };
  for (const auto& c : cases) {
    Url page;
    UrlProblem problem;
    ASSERT_TRUE(page.Parse(c.page, &problem)) << c.page;
    std::string got;
    if (c.link == nullptr) {
      got = "host " + std::string(page.Host());
    } else {
      Url target;
      ASSERT_TRUE(page.Resolve(c.link, &target, &problem)) << c.page;
      got = std::string(target.Text());
    }
    EXPECT_NE(got, c.before) << c.page;
    EXPECT_EQ(got, c.after) << c.page;
  }
}

}  // namespace
