// Robustezza: il controllo severo dell'HTML usato dai fuzzer del popup e del
// pannello, e i casi ostili che attraversano l'analisi.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/verifica_html.hpp"

namespace {

using globoscatti::fuzz::verifica_html;

TEST(VerificaHtml, AccettaSoloIlMarkupAtteso) {
    struct caso {
        const char* html;
        bool valido;
    };
    const caso casi[] = {
        {"\n  <div style=\"a:b;\"><img src=\"x&amp;y\"\n   style=\"c\"/>testo &lt;&#x27;&#9650;&middot;</div>  ", true},
        {"<div><div>a</div><div>b</div></div>\n", true},
        {"<style>p { font: \"Segoe UI\"; }</style><div>x</div>", true},
        {"<script>alert(1)</script>", false},
        {"<div onerror=\"alert(1)\">x</div>", false},
        {"<div style=a>x</div>", false},
        {"<div style='a'>x</div>", false},
        {"<div style=\"a\" style=\"b\">x</div>", false},
        {"<div style=\"a\"x=\"1\">x</div>", false},
        {"<div>a & b</div>", false},
        {"<div>&bogus;</div>", false},
        {"<div>&#0;</div>", false},
        {"<div>a > b</div>", false},
        {"<div>\"citato\"</div>", false},
        {"<div>a < b</div>", false},
        {"<div style=\"a<b\">x</div>", false},
        {"<div style=\"a\">x", false},
        {"<div>x</span>", false},
        {"<img src=\"x\">", false},
        {"<div/>", false},
        {"<style>a</div><div>x</div>", false},
        {"fuori<div>x</div>", false},
        {"<div>\xff</div>", false},
    };
    for (const auto& c : casi) {
        const auto esito = verifica_html(c.html, {"div", "img", "style"}, {"img"}, {"style", "src"});
        EXPECT_EQ(esito.difetto.empty(), c.valido) << c.html << " -> " << esito.difetto;
    }
}

TEST(VerificaHtml, DecodificaTestiEAttributi) {
    const auto esito = verifica_html("<div style=\"&quot;a&quot;\">&lt;b&gt; &amp; &#39;c&#x27; &middot;<img src=\"s\"/>z</div>",
                                     {"div", "img"}, {"img"}, {"style", "src"});
    ASSERT_EQ(esito.difetto, "");
    ASSERT_EQ(esito.elementi.size(), 2u);
    EXPECT_EQ(esito.elementi[0].attributi.at(0).second, "\"a\"");
    EXPECT_EQ(esito.elementi[0].testo, "<b> & 'c' \u00b7z");
    EXPECT_EQ(esito.elementi[1].nome, "img");
}

}  // namespace
