// Fiscal-code lookups: the outside VAT-status program and the fiscal-code pages over HTTPS.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "calcule/partners/lookup.h"
#include "partners_support.h"
#include "platform/os.h"
#include "support/http_server.h"

namespace fs = std::filesystem;
using namespace partners;
using tables::Value;
using testsupport::HttpReply;
using testsupport::HttpRequest;
using testsupport::HttpServer;

namespace {

std::vector<std::string> texts(const std::vector<Value>& v) {
    std::vector<std::string> out;
    for (const auto& e : v) out.push_back(e.is_number() ? std::to_string(static_cast<int>(e.as_number())) : e.as_text());
    return out;
}

class AnafTva : public partners_test::Fixture {
protected:
    void SetUp() override {
        fs::create_directories(tmp.path() / "prg" / "prg");
        fs::copy_file(VDZ_ANAF_TVA_STUB, tmp.path() / "prg" / "prg" / "anaf_tva");
        base::set_today(base::make_date(2024, 3, 5));
    }
    void TearDown() override { base::set_today({}); }
    // What is left in the user's own temporary folder.
    size_t leftovers() const {
        size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(tmp.path() / "tmp")) n += e.is_regular_file();
        return n;
    }
};

}  // namespace

TEST_F(AnafTva, FoundCodeFillsFourElements) {
    std::vector<Value> cui_rez(3);
    auto name = valid_cif_mf(p, Value(123453), cui_rez);
    ASSERT_TRUE(name) << (boxes().empty() ? "" : boxes()[0]);
    EXPECT_EQ(*name, "A_B _Com_ si fiii SRL");  // folded, quoting characters replaced, "SC " dropped
    EXPECT_EQ(texts(cui_rez), (std::vector<std::string>{"A_B _Com_ si fiii SRL", "Str. Stefan cel Mare 1", "", "", "3",
                                                        "", "05/03/2024|123453"}));
    EXPECT_EQ(leftovers(), 0u);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(AnafTva, CodesNotFound) {
    for (const char* code : {"404", "405"}) {
        std::vector<Value> cui_rez(7, Value("x"));
        std::string mesaj;
        EXPECT_FALSE(valid_cif_mf(p, Value(code), cui_rez, false, &mesaj)) << code;
        EXPECT_EQ(mesaj, "Nu exista agent economic cu acest cod fiscal");
        EXPECT_EQ(texts(cui_rez), std::vector<std::string>(7, "x"));
    }
    EXPECT_TRUE(boxes().empty());
}

TEST_F(AnafTva, NoAnswerOrNoProgram) {
    std::vector<Value> cui_rez;
    EXPECT_FALSE(valid_cif_mf(p, Value("0"), cui_rez));  // the program leaves no tmp_tva2
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0], "eroare in proc|anaf_tva nu a lasat tmp_tva2");
    fs::remove(tmp.path() / "prg" / "prg" / "anaf_tva");
    EXPECT_FALSE(valid_cif_mf(p, Value("123453"), cui_rez));
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[1].substr(0, 30), "eroare in proc|nu se poate por");
    EXPECT_EQ(leftovers(), 0u);
}

TEST(CuratHtml, Labels) {
    const std::string page =
        "<tr><td><b>Adresa:</b></td><td>Str.  Lunga&nbsp;12</td></tr>"
        "<tr><td>Judetul:</td><td>\r\n\tBucure\xBAti\r\n</td></tr>"
        "<tr><td>Stare:</td><td>null</td></tr>"
        "<tr><td>Litere:</td><td>\xE2\xEE\xBA\xFE\xC2\xCE\xAA\xDE\xE3\xC3</td></tr>"
        "<tr><td>Neinchis:</td><td>abc <b";
    struct Case {
        std::string label, text;
    } cases[] = {
        {"Adresa:", "Str. Lunga 12"},
        {"Judetul:", "Bucuresti"},
        {"Stare:", ""},
        {"Litere:", "aistAIST\xE3\xC3"},  // a and A with breve stay
        {"Neinchis:", "abc"},
        {"adresa:", ""},                  // labels are compared as they are
        {"Lipsa:", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(curat_html1(page, c.label), c.text) << c.label;
    std::string longer = "Eticheta:" + std::string(600, 'x') + "</tr>";
    EXPECT_EQ(curat_html1(longer, "Eticheta:"), std::string(500, 'x'));
}

namespace {

// The fiscal-code pages: the form page sets a cookie and names the token; the answer page
// needs the cookie.
class MfPages : public partners_test::Fixture {
protected:
    void SetUp() override {
        cert = testsupport::make_test_certificate(tmp.path());
        if (!cert.ok()) GTEST_SKIP() << "openssl cannot make a test certificate";
        server = std::make_unique<HttpServer>([this](const HttpRequest& rq) { return answer(rq); }, cert);
        lookup_config().mf_base = server->base_url();
        lookup_config().ca_file = cert.cert;
    }
    void TearDown() override { lookup_config() = lookup_settings{}; }

    HttpReply answer(const HttpRequest& rq) {
        HttpReply r;
        r.content_type = "text/html; charset=windows-1250";
        if (rq.method == "GET" && rq.path == "/codfiscal/pjuridice.html") {
            r.headers.push_back({"Set-Cookie", "sesiune=s42; Path=/"});
            r.body = "<form><img src=\"/AgentiCod.html?cap=TOK%2B1\" alt=\"cod\"></form>";
        } else if (rq.method == "POST" && rq.path == "/codfiscal/codfiscal.html") {
            if (post_status != 200) {
                r.status = post_status;
                return r;
            }
            if (rq.header("cookie") != "sesiune=s42") {
                r.status = 403;
                return r;
            }
            r.body =
                "<table><tr><td><b>Denumire platitor:</b></td><td>SC ALFA&nbsp;&nbsp;COM  SRL</td></tr>\r\n"
                "<tr><td><b>Adresa:</b></td><td>Str.  Mare&nbsp;5</td></tr>\r\n"
                "<tr><td>Judetul:</td><td>Bucure\xBAti</td></tr>\r\n"
                "<tr><td>Numar de inmatriculare la Registrul Comertului:</td><td>J40/ 123/ 2001</td></tr>\r\n"
                "<tr><td>Taxa pe valoarea adaugata (data luarii in evidenta):</td><td>null</td></tr>\r\n"
                "<tr><td>Codul postal:</td><td>\r\n\t012345 </td></tr>\r\n"
                "<tr><td>Stare societate:</td><td>\xDE\xE2r\xE2 \xEEnregistrat</td></tr></table>";
        } else {
            r.status = 404;
        }
        return r;
    }

    testsupport::TestCertificate cert;
    std::unique_ptr<HttpServer> server;
    int post_status = 200;
};

}  // namespace

TEST_F(MfPages, SevenElementsFromTheAnswer) {
    std::vector<Value> cui_rez;
    int errsite = 5;
    std::string name = valid_cif_mf_ccha(p, Value(123453), cui_rez, errsite);
    EXPECT_EQ(errsite, 0);
    EXPECT_EQ(name, "ALFA COM SRL");
    EXPECT_EQ(texts(cui_rez), (std::vector<std::string>{"ALFA COM SRL", "Str. Mare 5", "Bucuresti", "J40/123/2001", "",
                                                        "012345", "Tara inregistrat"}));
    auto rq = server->requests();
    ASSERT_EQ(rq.size(), 2u);
    EXPECT_EQ(rq[1].body, "cod=123453&cap=TOK%252B1&B1=VIZUALIZARE");
    EXPECT_EQ(rq[1].header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_TRUE(boxes().empty());

    // A code is form-encoded, never pasted as it is.
    valid_cif_mf_ccha(p, Value(" 12 3&B1=x "), cui_rez, errsite);
    EXPECT_EQ(server->requests().back().body, "cod=12%203%26B1%3Dx&cap=TOK%252B1&B1=VIZUALIZARE");
}

TEST_F(MfPages, ShowWritesANewFileAndOpensIt) {
    fs::path log = tmp.path() / "opened.log";
    fs::path opener = tmp.path() / "opener.sh";
    testsupport::write_file(opener, "#!/bin/sh\necho \"$@\" >> '" + log.string() + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    platform::set_opener(opener);
    std::vector<Value> cui_rez;
    int errsite = 0;
    valid_cif_mf_ccha(p, Value("123453"), cui_rez, errsite, true);
    platform::set_opener({});
    std::string opened = testsupport::read_file(log);
    ASSERT_FALSE(opened.empty());
    fs::path file = opened.substr(0, opened.size() - 1);
    EXPECT_EQ(file.parent_path(), *core::user_temp_dir());
    EXPECT_NE(file.filename(), "info.html");
    EXPECT_NE(testsupport::read_file(file).find("Stare societate:"), std::string::npos);
}

TEST_F(MfPages, FailuresGiveMinusOneAndTheWarning) {
    const std::string warning = "atentie|situl MFinante nu raspunde, verificarea se intrerupe";
    post_status = 500;
    std::vector<Value> cui_rez(7, Value("x"));
    int errsite = 0;
    EXPECT_EQ(valid_cif_mf_ccha(p, Value("123453"), cui_rez, errsite), "");
    EXPECT_EQ(errsite, -1);
    EXPECT_EQ(texts(cui_rez), std::vector<std::string>(7, ""));
    EXPECT_EQ(boxes(), std::vector<std::string>{warning});

    // A server that is gone: the port is closed.
    std::string gone = server->base_url();
    server.reset();
    lookup_config().mf_base = gone;
    errsite = 0;
    EXPECT_EQ(valid_cif_mf_ccha(p, Value("123453"), cui_rez, errsite), "");
    EXPECT_EQ(errsite, -1);
    EXPECT_EQ(boxes(), (std::vector<std::string>{warning, warning}));
}

TEST_F(MfPages, TheCertificateIsChecked) {
    lookup_config().ca_file.clear();  // the system's certificates do not know the test's own
    std::vector<Value> cui_rez;
    int errsite = 0;
    valid_cif_mf_ccha(p, Value("123453"), cui_rez, errsite);
    EXPECT_EQ(errsite, -1);
    EXPECT_TRUE(server->requests().empty());
}
