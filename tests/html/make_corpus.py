#!/usr/bin/env python3
"""Writes the generated HTML corpus: small pages, each holding a group of the
cases a browser-like link and text reader must get right.

usage: make_corpus.py [--long] [DIR]

DIR defaults to corpus/ beside this script, where the output without --long
is checked in. --long also writes long-line.html, a minified page of one
line over 1 MiB (kept out of the repository for its size; write it at test
time). The output is deterministic: the same bytes on every run.

Every page is UTF-8 and is meant to be read as served from
http://127.0.0.1:PORT/corpus/NAME (any port: links are relative or name
other hosts).
"""
import os
import sys

HEAD = '<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'


def page(title, body, head=""):
    return (HEAD + "<title>%s</title>\n%s</head>\n<body>\n%s\n</body>\n</html>\n"
            % (title, head, body.strip("\n")))


PAGES = {}

# Attribute order, letter case and quoting; tags spread over lines.
PAGES["attributes.html"] = page("Attributes", """
<p>Link first: <a href="first.html">first</a></p>
<p>Class first: <a class="mod" href="fmt/index.html">fmt</a></p>
<a rel="next" href="ch04-02.html" class="nav-chapters next">next chapter</a>
<A HREF="UPPER.html" CLASS=X>upper-case tag and attribute</A>
<a hReF='single-quoted.html' title="it's">single</a>
<a href=unquoted.html>unquoted</a>
<a href=unquoted-end.html>unquoted before the close</a>
<a title=x href=/rooted/unquoted.html?x=1 id=u>unquoted with more after</a>
<a
   class="spread"
   href="across-lines.html"
>across lines</a>
<a href
   =
   "spaced-equals.html">spaces round the equals sign</a>
<a href="first-wins.html" href="second-loses.html">a repeated attribute</a>
<a data-href="not-a-link.html" hrefx="nor-this.html">not link attributes</a>
<a href="a.html">one</a> and <a href="b.pdf">two</a> on a line
<a/href="slash-separated.html">slash between name and attribute</a>
<a href="self-closed.html"/>self-closed</a>
<a href = "tab	spaced.html">tab in the value</a>
""")

# Character references in URLs and text.
PAGES["entities.html"] = page("Entities &amp; references", """
<a href="q.html?a=1&amp;b=2">amp with semicolon</a>
<a href="q.html?a=1&ampb=2">amp without a semicolon before a letter</a>
<a href="q.html?a=1&amp=2">amp without a semicolon before equals</a>
<a href="dir&#x2F;hex.html">hex slash</a>
<a href="dir&#47;dec.html">decimal slash</a>
<a href="dir&#X2f;upper-x.html">upper X hex</a>
<a href="q.html?copy=1&copy=2">legacy name before equals stays</a>
<a href="q.html?c=&copy">legacy name at the end is decoded</a>
<a href="q.html?lt=&lt;&gt;">lt and gt</a>
<a href="caf&eacute;.html">e acute</a>
<a href="&#x68;ttp://EXAMPLE.org/ent">scheme from a reference</a>
<a href="q.html?n=&#0;&#x110000;&#128;">null, out of range, windows-1252 range</a>
<a href="q.html?notref=&unknown;">unknown name</a>
<p>Text: Fish &amp; chips, &lt;T&gt;, &quot;q&quot;, &#169; &copy; &#x263A; &nbsp;nbsp</p>
<p>Legacy &amp without semicolon, &notit; and &notin; and &AMP;</p>
""")

# <base href>: the first one with an href wins, resolved against the page.
PAGES["base.html"] = page("Base", """
<a href="relative.html">relative to the base</a>
<a href="../up.html">up from the base</a>
<a href="/rooted.html">rooted</a>
<a href="//other.example/proto-relative">scheme-relative</a>
<a href="?only-query">only a query</a>
<a href="#only-fragment">only a fragment</a>
<img src="pic.png">
""", head='<base target="_blank">\n<base href="sub/dir/">\n<base href="/ignored/">\n')

PAGES["base-absolute.html"] = page("Base on another host", """
<a href="page.html">under the base host</a>
<a href="http://127.0.0.1/absolute.html">absolute</a>
""", head='<base href="HTTPS://Docs.Example.ORG:443/v2/guide/index.html">\n')

PAGES["base-other-scheme.html"] = page("Base of another scheme", """
<a href="lost.html">relative under a mailto base</a>
<a href="https://example.org/kept.html">absolute is still kept</a>
""", head='<base href="mailto:someone@example.org">\n')

# A <base> after links still applies to them in a browser's document.
PAGES["base-late.html"] = page("Late base", """
<a href="before-base.html">before the base</a>
<base href="/late/">
<a href="after-base.html">after the base</a>
""")

# Markup that is not tags: comments, raw text, escapable raw text.
PAGES["not-tags.html"] = page("Not &lt;b&gt;tags&lt;/b&gt; <a href=title.html>", """
<!-- <a href="in-comment.html">commented</a> -->
<!-- two dashes -- inside <a href="in-comment-2.html"> -->
<!-- closed by a bang --!><a href="after-bang-comment.html">after --!&gt;</a>
<!--><a href="after-empty-comment.html">after &lt;!--&gt;</a>
<!---><a href="after-dash-comment.html">after &lt;!---&gt;</a>
<!--- <a href="in-comment-3.html"> ---->
<? processing instruction <a href="in-bogus.html"> ?>
<![CDATA[ <a href="cdata-is-bogus-comment.html"> ]]>
<a href="after-cdata.html">after CDATA</a>
<script>
  var s = '<a href="in-script.html">';
  var t = "</scr" + "ipt>";
  document.write('<img src="written.png">');
</script>
<a href="after-script.html">after the script</a>
<script><!-- document.write("<script>var x = '<a href=in-escaped.html>'</script>"); --></script>
<a href="after-escaped-script.html">after an escaped script</a>
<style>
  a[href="in-style.html"] { background: url("in-style.png") }
  /* </styl e> <a href="in-style-2.html"> */
</style>
<a href="after-style.html">after the style</a>
<textarea><a href="in-textarea.html">not a link</a></textarea>
<a href="after-textarea.html">after the textarea</a>
<xmp><a href="in-xmp.html"></xmp>
<noembed><a href="in-noembed.html"></noembed>
<iframe src="frame-page.html"><a href="in-iframe-text.html"></iframe>
<a href="after-iframe.html">after the iframe</a>
<noscript><a href="in-noscript.html">read with scripting off</a></noscript>
<plaintext><a href="in-plaintext.html">everything after is text</a>
""")

# Every element that carries a link.
PAGES["elements.html"] = page("Elements", """
<a href="a.html">a</a>
<map name="m"><area shape="rect" coords="0,0,1,1" href="area.html" alt="area"></map>
<iframe src="iframe.html"></iframe>
<img src="img.png" alt="">
<img src="img-src.png" srcset="img-1x.png 1x, img-2x.png 2x">
<picture>
  <source srcset="pic.webp" type="image/webp">
  <source srcset="pic-wide.avif 1200w, pic-narrow.avif 600w" media="(min-width: 800px)">
  <img src="pic.jpg" alt="">
</picture>
<video src="movie.mp4" poster="poster.jpg" controls>
  <source src="movie.webm" type="video/webm">
  <track src="subtitles.vtt" kind="subtitles">
</video>
<video poster="poster-only.jpg"></video>
<audio src="sound.ogg"></audio>
<audio controls><source src="sound.mp3"></audio>
<embed src="embed.swf" type="application/x-shockwave-flash">
<object data="object.pdf" type="application/pdf"><param name="x" value="y"></object>
<script src="script.js"></script>
<script type="module" src="module.mjs"></script>
<link rel="icon" href="favicon.ico">
<svg width="10" height="10"><a href="svg-link.html"><rect width="10" height="10"/></a></svg>
<form action="form-action.html"><input type="image" src="input-image.png"></form>
<a>no href</a><img alt="no src"><a href="">empty href</a><a href="   ">blank href</a>
""", head='<link rel="stylesheet" href="style.css">\n'
          '<link rel="next" href="next.html">\n'
          '<script src="head-script.js"></script>\n')

PAGES["frameset.html"] = (HEAD + """<title>Frames</title>
</head>
<frameset cols="25%,75%">
  <frame src="nav.html" name="nav">
  <frame src="content.html" name="content">
  <noframes><a href="noframes.html">no frames</a></noframes>
</frameset>
</html>
""")

# srcset: candidates, descriptors, commas inside URLs, invalid candidates.
PAGES["srcset.html"] = page("Srcset", """
<img srcset="one.png">
<img srcset="a.png 1x, b.png 1.5x, c.png 2x, d.png 3x">
<img srcset="w-320.jpg 320w,w-640.jpg 640w,
             w-1280.jpg 1280w">
<img srcset="  ,, spaced.png  2x  ,  also.png   ">
<img srcset="comma,in,url.png 1x, next.png 2x">
<img srcset="trailing-commas.png,,, after.png 2x">
<img srcset="h.png 100w 50h, bad-h.png 50h, bad-dup.png 1x 2x, bad-wx.png 100w 1x">
<img srcset="zero-w.png 0w, neg-x.png -1x, zero-x.png 0x, exp.png 1e1x, bad-word.png big">
<img srcset="paren.png (1x), after-paren.png 2x">
<img srcset="data:image/png;base64,iVBORw0KGgo= 1x, real.png 2x">
<source srcset="source-outside-picture.png 2x">
<img src="with-src.png" srcset="with-src.png 1x, with-src@2x.png 2x">
""")

# meta refresh, as the HTML standard parses its content.
PAGES["refresh.html"] = page("Refresh", """
<p>Refresh forms.</p>
""", head="""<meta http-equiv="refresh" content="5; url=plain.html">
<meta http-equiv="Refresh" content="0;URL='single-quoted.html'">
<meta http-equiv="REFRESH" content='3, url = "double-quoted.html" trailing'>
<meta http-equiv="refresh" content="0; no-url-prefix.html">
<meta http-equiv="refresh" content="1.5 ; url=fraction.html">
<meta http-equiv="refresh" content=".5;dot-first.html">
<meta http-equiv="refresh" content="0; url=&quot;entity-quoted.html&quot;">
<meta http-equiv="refresh" content="0; urlx.html">
<meta http-equiv="refresh" content="0 url=space-separated.html">
<meta http-equiv="refresh" content="  7  ">
<meta http-equiv="refresh" content="0; url=">
<meta http-equiv="refresh" content="x; url=not-a-number.html">
<meta http-equiv="refresh" content="0x; url=bad-separator.html">
<meta http-equiv="refresh" content="0; url='unclosed.html">
<meta http-equiv="refresh" content="0; url=http://Example.ORG:80/absolute">
<meta name="refresh" content="0; url=not-http-equiv.html">
<meta http-equiv=" refresh " content="0; url=padded-http-equiv.html">
<meta content="0; url=content-first.html" http-equiv="refresh">
""")

# URLs: resolution and normalisation as a browser does it.
PAGES["urls.html"] = page("URLs", """
<a href="  padded.html  ">leading and trailing spaces</a>
<a href="
newline-led.html">a line end first</a>
<a href="split
    across.html">a line end inside</a>
<a href="with space.html">a space</a>
<a href="path/with spaces/and  two.html?q=a b">spaces in path and query</a>
<a href="caf\u00e9/na\u00efve.html?q=\u00fcber">non-ASCII in path and query</a>
<a href="\u6587\u66f8.html">CJK path</a>
<a href="back\\slash\\path.html">backslashes</a>
<a href="\\\\other.example\\share">two backslashes: scheme-relative</a>
<a href="./dot/./segments/../x.html">dot segments</a>
<a href="../../../../../../too-far-up.html">above the root</a>
<a href="%2e%2E/encoded-dots.html">encoded dot segments</a>
<a href="dir/%2e/x.html">encoded single dot</a>
<a href="trailing/..">trailing double dot</a>
<a href="x.html#fragment">fragment dropped</a>
<a href="x.html?q=1#frag?ment">query kept, fragment dropped</a>
<a href="HTTP://WWW.Example.COM:80/Path/Case.HTML">scheme and host lower-cased, port dropped</a>
<a href="https://example.com:443/">https default port</a>
<a href="https://example.com:8443/">other port kept</a>
<a href="http://example.com:/empty-port">empty port</a>
<a href="http://example.com:0080/zero-padded-port">zero-padded default port</a>
<a href="http://example.com:99999/">port out of range</a>
<a href="http://example.com:8x/">bad port</a>
<a href="http://user:pa%20ss@example.com/">userinfo</a>
<a href="http://@example.com/">empty userinfo</a>
<a href="http:no-slashes.html">same scheme, no slashes: relative</a>
<a href="https:other-scheme-no-slashes/x">other scheme, no slashes</a>
<a href="http:///triple-slash.example/x">three slashes</a>
<a href="http://b\u00fccher.example/\u00e4">IDN host</a>
<a href="http://XN--BCHER-KVA.example/">punycode host upper-cased</a>
<a href="http://\u4f8b\u3048\u3002\u30c6\u30b9\u30c8/">ideographic full stop</a>
<a href="http://fa\u00df.example/">sharp s, non-transitional</a>
<a href="http://\uff21\uff22\uff23.example/">full-width letters</a>
<a href="http://%65xample.com/">percent-encoded host</a>
<a href="http://ex ample.com/">space in host</a>
<a href="http://example.com./">trailing dot kept</a>
<a href="http://0x7f.0.0.1:8/hex-ipv4">hex IPv4</a>
<a href="http://2130706433/">decimal IPv4</a>
<a href="http://127.1/">short IPv4</a>
<a href="http://1.2.3.256/">bad IPv4</a>
<a href="http://[0:0:0:0:0:0:0:1]:8080/">IPv6</a>
<a href="http://[2001:DB8:0:0:1:0:0:1]/">IPv6 compressed</a>
<a href="http://[::1/">unclosed IPv6</a>
<a href="http://example.com/p?a='b'&e=<f>&g=`h`&i={j}">query set</a>
<a href='http://example.com/p?c="d"'>double quote in the query</a>
<a href="http://example.com/{braces}^caret`tick|pipe">path set</a>
<a href="http://example.com/%zz/%41">bad and good escapes kept</a>
<a href="http://example.com?no-path">query, no path</a>
<a href="http://example.com">no path</a>
<a href="mailto:someone@example.com">mailto</a>
<a href="javascript:void(0)">javascript</a>
<a href="data:text/html,hi">data</a>
<a href="ftp://ftp.example.com/file">ftp</a>
<a href="tel:+100">tel</a>
<a href="c:/windows/path">drive letter is a scheme</a>
<a href="HtTpS://Mixed.Example/">mixed-case scheme</a>
<a href="http://">no host</a>
<a href="//">only slashes</a>
""")

# Rustdoc- and mdBook-like pages: the real-world shapes of the docs.
PAGES["rustdoc.html"] = page("Vec in std::vec - Rust", """
<nav class="sidebar"><a class="logo-container" href="../../std/index.html"><img class="rust-logo" src="../../static.files/rust-logo.svg" alt="logo"></a>
<ul class="block"><li><a href="#method.new">new</a></li><li><a href="#method.push" title="push">push</a></li></ul></nav>
<main><div class="width-limiter"><section id="main-content" class="content">
<h1>Struct <a href="index.html">std::vec</a>::<wbr><a class="struct" href="#">Vec</a></h1>
<span class="out-of-band"><a class="src" href="../../src/alloc/vec/mod.rs.html#397-400">source</a></span>
<pre class="rust item-decl"><code>pub struct Vec&lt;T, A = <a class="struct" href="../alloc/struct.Global.html" title="struct std::alloc::Global">Global</a>&gt;</code></pre>
<details class="toggle"><summary><a href="#impl-Vec%3CT%3E" class="anchor">§</a></summary></details>
<div class="docblock"><p>A contiguous growable array type, written as <code>Vec&lt;T&gt;</code>.</p></div>
</section></main>
<script type="text/json" id="notable-traits-data">{"&lt;Vec&lt;T&gt; as Iterator&gt;":"<h3>Notable traits</h3><a class=\\"trait\\" href=\\"../iter/trait.Iterator.html\\">Iterator</a>","path":"\\\\"}</script>
<script>window.searchIndex = {"std":{"p":[["a\\\\b"]]}};</script>
""", head='<link rel="stylesheet" href="../../static.files/rustdoc-1234.css">\n'
          '<link rel="preload" as="font" type="font/woff2" crossorigin href="../../static.files/SourceSerif4-Regular.ttf.woff2">\n'
          '<script defer src="../../static.files/main-5678.js"></script>\n'
          '<meta name="rustdoc-vars" data-root-path="../../" data-static-root-path="../../static.files/">\n'
          '<noscript><link rel="stylesheet" href="../../static.files/noscript.css"></noscript>\n')

PAGES["mdbook.html"] = page("Ownership - The Book", """
<div id="content" class="content"><main>
<h1 id="what-is-ownership"><a class="header" href="#what-is-ownership">What Is Ownership?</a></h1>
<p>The <em>borrow</em> checker, <strong>ownership</strong> and <code>&amp;str</code> are covered in
<a href="ch04-02-references-and-borrowing.html">References and Borrowing</a>.</p>
</main>
<nav class="nav-wrapper" aria-label="Page navigation">
<a rel="prev" href="ch03-05-control-flow.html" class="mobile-nav-chapters previous" title="Previous chapter" aria-label="Previous chapter" aria-keyshortcuts="Left">
<i class="fa fa-angle-left"></i></a>
<a rel="next prefetch" href="ch04-01-what-is-ownership.html" class="mobile-nav-chapters next" title="Next chapter" aria-label="Next chapter" aria-keyshortcuts="Right">
<i class="fa fa-angle-right"></i></a>
</nav></div>
""")

# The text a reader sees.
PAGES["text.html"] = page("Text &amp; lines", """
<h1>Heading <em>one</em></h1>
<p>The <em>borrow</em> checker and <code>Vec&lt;T&gt;</code> in one line.</p>
<p>A paragraph whose source
breaks across
lines, with   runs of	spaces.</p>
<p>Inline<b>bold</b><i>italic</i><span>span</span>joined.</p>
<div>div one<div>nested div</div>after nested</div>
<ul><li>first item<li>second item</li><li>third <a href="x.html">linked</a> item</li></ul>
<ol><li>ordered</li></ol>
<dl><dt>term</dt><dd>definition</dd></dl>
<table><tr><th>head a</th><th>head b</th></tr><tr><td>cell 1</td><td>cell 2</td></tr></table>
<p>line<br>break<br/>twice</p>
<p>before rule</p><hr><p>after rule</p>
<blockquote>quoted</blockquote><pre>  pre   formatted
  text</pre>
<section><article><header>header</header><footer>footer</footer></article></section>
<nav>navigation</nav>
<p>com<!-- a comment -->ment inside a word, scr<script>var no = 1;</script>ipt inside a word</p>
<p>sty<style>p { }</style>le inside a word</p>
<p>Entities: &amp; &lt; &gt; &quot; &#39; &copy; caf&eacute; &#x1F600; non&nbsp;breaking</p>
<h2>h2</h2><h3>h3</h3><h4>h4</h4><h5>h5</h5><h6>h6</h6>
<p>CRLF\r\nline\rends</p>
<textarea>text <b>area</b></textarea>
<p>   </p><div>

</div>
<p>last</p>
""")


def long_line_page():
    """One line over 1 MiB, whose text is one line over 1 MiB too: links
    all along, an attribute past any tag bound, and a keyword at the end, so
    a reader must test lines whole and bound tags without losing what
    follows."""
    parts = [HEAD.replace("\n", ""), "<title>Long line</title></head><body><p>"]
    for i in range(11000):
        parts.append('<span class="row r%d"><a class="item" href="item-%d.html">item %d</a> '
                     '<em>filler</em> text for row %d, minified onto one line with words '
                     'enough to make the text long. </span>' % (i, i, i, i))
        if i == 5000:
            parts.append('<span data-blob="%s">blob</span> <a href="after-blob.html">after</a> '
                         % ("x" * (100 * 1024)))
    parts.append('ferret-needle-keyword far in <a href="last.html">last</a></p>'
                 '</body></html>\n')
    text = "".join(parts)
    assert len(text) > 1024 * 1024 and "\n" not in text[:-1]
    return text


def main():
    args = sys.argv[1:]
    long_page = "--long" in args
    args = [a for a in args if a != "--long"]
    if len(args) > 1:
        sys.exit("usage: make_corpus.py [--long] [DIR]")
    out = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(out, exist_ok=True)
    pages = dict(PAGES)
    if long_page:
        pages["long-line.html"] = long_line_page()
    for name, text in pages.items():
        with open(os.path.join(out, name), "w", encoding="utf-8", newline="") as f:
            f.write(text)


if __name__ == "__main__":
    main()
