// WebUrl: links resolved and URLs normalised as a browser writes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/WebUrl.h"

namespace {

struct Row {
  const char* link;
  const char* resolved;
};

// Resolves each row's link against base and checks the text it gives; each
// of notUrls must fail as kBadUrl and leave the target alone.
template <size_t N>
void ExpectResolved(const char* baseText, const Row (&rows)[N],
                    const std::vector<const char*>& notUrls = {}) {
  WebUrl base, target;
  UrlProblem problem;
  ASSERT_TRUE(base.Parse(baseText, &problem)) << baseText;
  for (const Row& row : rows) {
    ASSERT_EQ(base.Resolve(row.link, &target, &problem), WebUrlOutcome::kResolved) << row.link;
    EXPECT_EQ(target.Text(), row.resolved) << "link '" << row.link << "'";
  }
  for (const char* link : notUrls) {
    ASSERT_TRUE(target.Parse("http://kept/", &problem));
    EXPECT_EQ(base.Resolve(link, &target, &problem), WebUrlOutcome::kFailed)
        << link << " gave " << target.Text();
    EXPECT_EQ(problem.kind, FailureKind::kBadUrl) << link;
    EXPECT_STREQ(problem.url, link);
    EXPECT_EQ(target.Text(), "http://kept/") << link;
  }
}

// The reference resolution examples, normal and abnormal, with fragments
// dropped and "//g" given its path.
TEST(WebUrl, ResolvesTheReferenceExamples) {
  const Row rows[] = {
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g/"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q"},
      {"g#s", "http://a/b/c/g"},
      {"g?y#s", "http://a/b/c/g?y"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g"},
      {"g#s/../x", "http://a/b/c/g"},
      {"http:g", "http://a/b/c/g"},
  };
  ExpectResolved("http://a/b/c/d;p?q", rows);
}

// The ways a link on a page is written, read as a browser reads them.
TEST(WebUrl, ReadsTheFormsOfALink) {
  const Row rows[] = {
      {"  \t next.html \n", "https://host.example/docs/next.html"},
      {"\x01\x1f ch\t04\r\n-02.html\x7f", "https://host.example/docs/ch04-02.html%7F"},
      {"..\\api\\index.html", "https://host.example/api/index.html"},
      {"\\\\other.example\\x", "https://other.example/x"},
      {"/\\other.example/x", "https://other.example/x"},
      {"///other.example//x", "https://other.example//x"},
      {"//other.example", "https://other.example/"},
      {"//other.example?q", "https://other.example/?q"},
      {"//other.example#top", "https://other.example/"},
      {"//u:p@other.example:8443/x", "https://u:p@other.example:8443/x"},
      {"https:x.html", "https://host.example/docs/x.html"},
      {"http:x.html", "http://x.html/"},
      {"http:/other.example/x", "http://other.example/x"},
      {"HTTPS://Other.Example/A/B", "https://other.example/A/B"},
      {"http://other.example:80/", "http://other.example/"},
      {"https://other.example:443/", "https://other.example/"},
      {"https://other.example:80/", "https://other.example:80/"},
      {"http://other.example:0080/", "http://other.example/"},
      {"http://other.example:/x", "http://other.example/x"},
      {"?", "https://host.example/docs/page.html?"},
      {"#", "https://host.example/docs/page.html?q=1"},
      {"/", "https://host.example/"},
      {"/?a=1", "https://host.example/?a=1"},
      {"a/b/../../..", "https://host.example/"},
      {"%2e%2E/x", "https://host.example/x"},
      {".%2e/x", "https://host.example/x"},
      {"%2e/x/%2E", "https://host.example/docs/x/"},
      {"%2e%2e%2e/x", "https://host.example/docs/%2e%2e%2e/x"},
      {"x?a\\b/../c", "https://host.example/docs/x?a\\b/../c"},
  };
  const std::vector<const char*> notUrls = {
      "http://", "http:///", "//", "//u@/x", "//:81/x", "//host:8x/", "//host:65536/",
      "//host:81:82/",
  };
  ExpectResolved("https://host.example/docs/page.html?q=1#intro", rows, notUrls);
}

// Bytes a path, a query or userinfo cannot hold as they are become %XX;
// what is already %XX stays.
TEST(WebUrl, PercentEncodesWhatEachPartCannotHold) {
  const Row rows[] = {
      {"a b\"c<d>e`f{g}h^i|j", "http://h.example/d/a%20b%22c%3Cd%3Ee%60f%7Bg%7Dh%5Ei|j"},
      {"?a b\"c<d>e`f{g}h^i|j'k", "http://h.example/d/f?a%20b%22c%3Cd%3Ee`f{g}h^i|j%27k"},
      {"caf\xc3\xa9/\xe6\x97\xa5?q=\xc3\xa9", "http://h.example/d/caf%C3%A9/%E6%97%A5?q=%C3%A9"},
      {"100%25/%zz/%/%C3%a9", "http://h.example/d/100%25/%zz/%/%C3%a9"},
      {"a;b=c,d&e+f$g!h*i(j)k~l@m:n", "http://h.example/d/a;b=c,d&e+f$g!h*i(j)k~l@m:n"},
      {"?a=1&b=/x/?y#z", "http://h.example/d/f?a=1&b=/x/?y"},
      {"//us er:p@ss:w<o>rd@h.example/", "http://us%20er:p%40ss%3Aw%3Co%3Erd@h.example/"},
      {"//a@b@h.example/", "http://a%40b@h.example/"},
      {"//user:@h.example/", "http://user@h.example/"},
      {"//:pw@h.example/", "http://:pw@h.example/"},
      {"//@h.example/", "http://h.example/"},
      {"//u;[x]|y^{`}=@h.example/", "http://u%3B%5Bx%5D%7Cy%5E%7B%60%7D%3D@h.example/"},
  };
  ExpectResolved("http://h.example/d/f?x", rows);
}

// Host names lower-cased, percent-decoded and converted to ASCII; numeric
// hosts read as the IPv4 or IPv6 address they name.
TEST(WebUrl, NormalisesHosts) {
  const Row rows[] = {
      {"//Bücher.example/", "http://xn--bcher-kva.example/"},
      {"//B%C3%BCcher.EXAMPLE/", "http://xn--bcher-kva.example/"},
      {"//XN--BCHER-KVA.example/", "http://xn--bcher-kva.example/"},
      {"//faß.de/", "http://xn--fa-hia.de/"},
      {"//日本語。ＪＰ/", "http://xn--wgv71a119e.jp/"},
      {"//%48ost.example/", "http://host.example/"},
      {"//host.example./", "http://host.example./"},
      {"//0x7f.1/", "http://127.0.0.1/"},
      {"//127.0.0.1/", "http://127.0.0.1/"},
      {"//2130706433/", "http://127.0.0.1/"},
      {"//017700000001/", "http://127.0.0.1/"},
      {"//0177.0.0.1/", "http://127.0.0.1/"},
      {"//127.1/", "http://127.0.0.1/"},
      {"//127.0.1/", "http://127.0.0.1/"},
      {"//0x7F.0X00.0.01./", "http://127.0.0.1/"},
      {"//1.2.3.4.example/", "http://1.2.3.4.example/"},
      {"//foo.0x1g/", "http://foo.0x1g/"},
      {"//0x/", "http://0.0.0.0/"},
      {"//255.255.255.255/", "http://255.255.255.255/"},
      {"//4294967295/", "http://255.255.255.255/"},
      {"//１２７.０.０.１/", "http://127.0.0.1/"},
      {"//[::1]:8080/", "http://[::1]:8080/"},
      {"//[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"//[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
      {"//[2001:db8:0000:1:1:1:1:1]/", "http://[2001:db8:0:1:1:1:1:1]/"},
      {"//[1:0:0:2::3:0]/", "http://[1::2:0:0:3:0]/"},
      {"//[::]/", "http://[::]/"},
      {"//[1::]/", "http://[1::]/"},
      {"//[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"//[0::0:1.2.3.4]/", "http://[::102:304]/"},
      {"//[fe80::0001:0]:80/x", "http://[fe80::1:0]/x"},
  };
  const std::vector<const char*> notUrls = {
      "//ex ample/", "//a<b/", "//a%20b/", "//a%2Fb/", "//a%25b/", "//a%00b.bü/", "//a^b/",
      "//a|b/", "//[a]/", "//a[::1]/", "//xn--a.example/", "//1.2.3.256/", "//256.1.1.1/",
      "//1.2.3.4.5/", "//4294967296/", "//foo.09/", "//1..2/", "//99999999999999999999999/",
      "//[::1/", "//[::1]x/", "//[:1]/", "//[1:2:3:4:5:6:7:8:9]/", "//[1:2:3:4:5:6:7]/",
      "//[1::2::3]/", "//[12345::]/", "//[::1.2.3]/", "//[::1.2.3.4.5]/", "//[::01.2.3.4]/",
      "//[::1.2.3.256]/", "//[1:2:3:4:5:6:7:1.2.3.4]/", "//[1:]/", "//[%3A%3A1]/",
  };
  ExpectResolved("http://h.example/d/f", rows, notUrls);
}

TEST(WebUrl, LeavesOtherSchemesToTheCaller) {
  const char* links[] = {"mailto:a@b.example", "javascript:void(0)", "ftp://h.example/x",
                         "tel:+441234", "data:text/plain,x", " MAILTO:a@b", "svn+ssh://h/r",
                         "c:/x"};
  WebUrl base, target;
  UrlProblem problem;
  ASSERT_TRUE(base.Parse("http://h.example/", &problem));
  ASSERT_TRUE(target.Parse("http://kept/", &problem));
  for (const char* link : links) {
    EXPECT_EQ(base.Resolve(link, &target, &problem), WebUrlOutcome::kOtherScheme) << link;
    EXPECT_EQ(target.Text(), "http://kept/") << link;
  }
  // Without a base only an absolute URL resolves.
  WebUrl none;
  EXPECT_EQ(none.Resolve("x.html", &target, &problem), WebUrlOutcome::kFailed);
  EXPECT_EQ(none.Resolve("HTTP://H.example", &target, &problem), WebUrlOutcome::kResolved);
  EXPECT_EQ(target.Text(), "http://h.example/");
}

// Start URLs: the forms a user types, normalised, then split into the parts
// a request takes.
TEST(WebUrl, NormalisesAbsoluteUrlsForRequests) {
  const struct {
    const char* given;
    const char* text;
    bool secure;
    const char* host;
    int port;
    const char* target;
  } cases[] = {
      {"HTTP://Host.Example", "http://host.example/", false, "host.example", 80, "/"},
      {"127.0.0.1:8080/a/../b c", "http://127.0.0.1:8080/b%20c", false, "127.0.0.1", 8080,
       "/b%20c"},
      {"localhost:8080", "http://localhost:8080/", false, "localhost", 8080, "/"},
      {" https://h.example:443/x/./y?q=a b#f ", "https://h.example/x/y?q=a%20b", true,
       "h.example", 443, "/x/y?q=a%20b"},
      {"https:h.example", "https://h.example/", true, "h.example", 443, "/"},
      {"http://u:pw@[0:0::1]:81/", "http://u:pw@[::1]:81/", false, "::1", 81, "/"},
      {"http://Bücher.example/ü", "http://xn--bcher-kva.example/%C3%BC", false,
       "xn--bcher-kva.example", 80, "/%C3%BC"},
      {"http://0x7f.1:8080", "http://127.0.0.1:8080/", false, "127.0.0.1", 8080, "/"},
  };
  for (const auto& c : cases) {
    WebUrl web;
    Url url;
    UrlProblem problem;
    ASSERT_TRUE(web.Parse(c.given, &problem)) << c.given;
    EXPECT_EQ(web.Text(), c.text) << c.given;
    ASSERT_TRUE(web.ToUrl(&url, &problem)) << c.given;
    EXPECT_EQ(url.Secure(), c.secure) << c.given;
    EXPECT_STREQ(url.Host(), c.host) << c.given;
    EXPECT_EQ(url.Port(), c.port) << c.given;
    EXPECT_STREQ(url.RequestTarget(), c.target) << c.given;
  }
  const char* bad[] = {"", "http://", "http://a b/", "h.example:99999/", "https://[::1/"};
  for (const char* text : bad) {
    WebUrl web;
    UrlProblem problem;
    ASSERT_TRUE(web.Parse("http://kept/", &problem));
    EXPECT_FALSE(web.Parse(text, &problem)) << text;
    EXPECT_EQ(problem.kind, FailureKind::kBadUrl) << text;
    EXPECT_EQ(web.Text(), "http://kept/") << text;
  }
  // A browser keeps port 0, which cannot be requested.
  WebUrl zero;
  Url url;
  UrlProblem problem;
  ASSERT_TRUE(zero.Parse("http://h.example:0/", &problem));
  EXPECT_EQ(zero.Text(), "http://h.example:0/");
  EXPECT_FALSE(zero.ToUrl(&url, &problem));
  EXPECT_EQ(problem.kind, FailureKind::kBadUrl);
}

// A <base href> read against the page, then the page's links against it.
TEST(WebUrl, ResolvesAgainstABaseReadInPlace) {
  WebUrl base;
  UrlProblem problem;
  ASSERT_TRUE(base.Parse("http://h.example/book/ch01.html", &problem));
  ASSERT_EQ(base.Resolve("../std/./", &base, &problem), WebUrlOutcome::kResolved);
  EXPECT_EQ(base.Text(), "http://h.example/std/");
  WebUrl link;
  ASSERT_EQ(base.Resolve("vec/struct.Vec.html#method.push", &link, &problem),
            WebUrlOutcome::kResolved);
  EXPECT_EQ(link.Text(), "http://h.example/std/vec/struct.Vec.html");
  ASSERT_EQ(base.Resolve("//Other.example", &base, &problem), WebUrlOutcome::kResolved);
  ASSERT_EQ(base.Resolve("a?b", &link, &problem), WebUrlOutcome::kResolved);
  EXPECT_EQ(link.Text(), "http://other.example/a?b");
}

// Results past kMaxUrlLength are refused; the longest links a page can hold,
// however they grow when encoded, are refused without harm.
TEST(WebUrl, RefusesResultsPastTheLengthBound) {
  WebUrl base, target;
  UrlProblem problem;
  ASSERT_TRUE(base.Parse("http://h.example/d/", &problem));
  ASSERT_TRUE(target.Parse("http://kept/", &problem));
  std::string fits(kMaxUrlLength - std::string("http://h.example/d/").size(), 'x');
  ASSERT_EQ(base.Resolve(fits.c_str(), &target, &problem), WebUrlOutcome::kResolved);
  EXPECT_EQ(target.Text().size(), kMaxUrlLength);
  Url url;
  EXPECT_TRUE(target.ToUrl(&url, &problem));
  ASSERT_TRUE(target.Parse("http://kept/", &problem));
  const std::string tooLong[] = {
      fits + "y",
      "x" + std::string(kMaxUrlLength / 3, ' ') + "x",
      "a" + std::string(kCStrMaxLength - 2, '<'),
      "//h.example/?" + std::string(kCStrMaxLength - 14, '\xff'),
  };
  for (const std::string& link : tooLong) {
    EXPECT_EQ(base.Resolve(link.c_str(), &target, &problem), WebUrlOutcome::kFailed);
    EXPECT_EQ(problem.kind, FailureKind::kUrlTooLong);
    EXPECT_GT(problem.url.Length(), kMaxUrlLength);
    EXPECT_EQ(target.Text(), "http://kept/");
  }
}

// The quick resolution of plain links gives exactly what the full reading
// gives, for every mix of dot, empty and plain segments, relative and
// absolute, on bases with and without userinfo, port, query or a file name;
// any other link is left to the full reading.
TEST(WebUrl, PlainLinksResolveAsTheFullReadingDoes) {
  const char* bases[] = {"http://h.test/", "http://h.test/a/b/c.html",
                         "https://u:p@H.test:8443/d/e/?q=1", "http://h.test/a/b/",
                         "http://[::1]:8080/x", "http://h.test"};
  const char* segments[] = {"a", "b.html", ".", "..", "", "x-y_z~", "f(1);p=q,r!$*+@[]|", ".x."};
  std::vector<std::string> links;
  for (const char* first : segments) {
    for (const char* second : segments) {
      for (const char* third : segments) {
        std::string path = std::string(first) + "/" + second + "/" + third;
        for (const char* lead : {"", "/", "./", "../", "../../../", ".././../", "./.././", "http://o.test/",
                                  "https://a-b.c9.test/"}) {
          links.push_back(lead + path);
          links.push_back(lead + path + "#frag ment");
          links.push_back(lead + path + "?a=1&b=(2)/./c?d%41");
          links.push_back(lead + path + "?#f");
          links.push_back(lead + path + "?q='a'&r=\"<b>\"&s=\xC3\xA9%2");
        }
        links.push_back(first);
      }
    }
  }
  links.insert(links.end(), {"http://o.test", "https://o.test#f", "http://o-1.test/a/../../b",
                             "#only", "#"});
  size_t quick = 0;
  for (const char* baseText : bases) {
    WebUrl base;
    UrlProblem problem;
    ASSERT_TRUE(base.Parse(baseText, &problem)) << baseText;
    for (const std::string& link : links) {
      std::string fast;
      if (!base.ResolvePlain(link, &fast)) continue;
      ++quick;
      WebUrl full;
      ASSERT_EQ(base.Resolve(link.c_str(), &full, &problem), WebUrlOutcome::kResolved) << link;
      EXPECT_EQ(fast, full.Text()) << baseText << " + " << link;
    }
    std::string none;
    for (const char* other : {"?q", "//h/x", "a b", "%2e%2e/x", "a\\b", "mailto:x", "",
                              "http://H.test/", "http://h.test:80/", "http://1.2.3.4/",
                              "http://h.0x7f/", "http://xn--bcher-kva.test/", "http://h..t/",
                              "HTTP://h.test/", "http://u@h.test/", "http://h.test?q", "a:b", "x?a b", "x?a\tb", "x?a\x7F",
                              "x?a ", "a^b", "a`b", "a{b", "a%41"}) {
      EXPECT_FALSE(base.ResolvePlain(other, &none)) << other;
    }
  }
  EXPECT_GT(quick, links.size() * 5);
  // A plain host is what the full reading writes again as it is.
  for (const char* link : {"http://a-1.b.test/x", "https://a.test?q", "http://a.test#f",
                           "http://a.test", "http://A.test/", "http://a.test:80/", "http://u@a.test/",
                           "//a.test/", "HTTP://a.test/", "http://1.2.3.4/", "http://xn--a.test/",
                           "http://a..test/", "ftp://a.test/"}) {
    std::string_view host = WebUrl::PlainHostOf(link);
    WebUrl full;
    UrlProblem problem;
    if (host.empty()) continue;
    ASSERT_TRUE(full.Parse(link, &problem)) << link;
    EXPECT_EQ(full.Text().find("://" + std::string(host) + "/"), full.Text().find("://")) << link;
  }
  EXPECT_EQ(WebUrl::PlainHostOf("http://a-1.b.test/x"), "a-1.b.test");
  EXPECT_EQ(WebUrl::PlainHostOf("https://a.test?q"), "a.test");
  for (const char* other : {"http://A.test/", "http://a.test:80/", "http://u@a.test/", "//a.test/",
                            "HTTP://a.test/", "http://1.2.3.4/", "ftp://a.test/"}) {
    EXPECT_EQ(WebUrl::PlainHostOf(other), "") << other;
  }
}

}  // namespace
