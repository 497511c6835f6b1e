#include "platform/text/redactor.h"

#include <thread>

#include <gtest/gtest.h>

namespace kestrel::platform::text {
namespace {

const std::string kPassword = "Pa ss/w<rd>&\"x";
const std::string kToken = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJhZGEifQ.c2lnbmF0dXJlLXBhcnQtb2YtaXQ";
const std::string kSignature = "c2lnbmF0dXJlLXBhcnQtb2YtaXQ";
const std::string kCode = "246810";

void addSecrets(Redactor& r) {
  for (const std::string& s : {kPassword, kToken, kSignature, kCode}) r.add(s);
}

struct Case {
  std::string name;
  std::string in;
  std::string out;
};

TEST(RedactorTest, EveryFormOfEverySecret) {
  const Case cases[] = {
      {"bare", "pw " + kPassword + " end", "pw *** end"},
      {"query, blank as plus", "?password=Pa+ss%2Fw%3Crd%3E%26%22x&a=b", "?password=***&a=b"},
      {"path, blank as %20", "/Pa%20ss%2Fw%3Crd%3E%26%22x/", "/***/"},
      {"lower-case hex", "Pa%20ss%2fw%3crd%3e%26%22x", "***"},
      {"a path's bytes left bare", "Pa%20ss/w%3Crd%3E&%22x", "***"},
      {"JSON", R"({"password":"Pa ss/w<rd>&\"x"})", R"({"password":"***"})"},
      {"JSON with markup escaped", R"("Pa ss\/w\u003crd\u003e\u0026\"x")", R"("***")"},
      {"JSON, upper-case hex", R"("Pa ss/w\u003Crd\u003E\u0026\"x")", R"("***")"},
      {"base64", "Basic UGEgc3MvdzxyZD4mIng=", "Basic ***"},
      {"base64 unpadded", "UGEgc3MvdzxyZD4mIng.", "***."},
      {"base64url", "UGEgc3MvdzxyZD4mIng=", "***"},
      // "u:" before the password: it starts two bytes into a group of three.
      {"base64 of a longer text", "Basic dTpQYSBzcy93PHJkPiYieA==", "Basic dTp***A=="},
      // "x" before it: one byte into a group.
      {"base64 of a longer text, shifted", "eFBhIHNzL3c8cmQ+JiJ4Onk=", "eF***Onk="},
      {"base64url of a longer text", "eFBhIHNzL3c8cmQ-JiJ4Onk", "eF***Onk"},
      {"a token", "Bearer " + kToken, "Bearer ***"},
      {"a token in a header value", "error_description=\"Invalid access token: " + kToken + "\"",
       "error_description=\"Invalid access token: ***\""},
      {"its signature alone", "sig=" + kSignature + ";", "sig=***;"},
      {"the code as a whole token", "mfa_token=246810&x", "mfa_token=***&x"},
      {"the code at both ends", "246810", "***"},
      {"the code between blanks", "code 246810 sent", "code *** sent"},
      {"the code in JSON", R"({"code":"246810"})", R"({"code":"***"})"},
      {"the code in a longer number", "count 1246810 and 2468101", "count 1246810 and 2468101"},
      {"the code in an id", "id a246810b-1 246810x x246810", "id a246810b-1 246810x x246810"},
      {"the code in a time", "2024-06-02T12:46:08.246810Z", "2024-06-02T12:46:08.246810Z"},
      {"nothing secret", "Created machine user bot@acme.example\n",
       "Created machine user bot@acme.example\n"},
      {"empty", "", ""},
  };
  Redactor r;
  addSecrets(r);
  for (const Case& c : cases) EXPECT_EQ(r.redacted(c.in), c.out) << c.name;
}

TEST(RedactorTest, OverlappingSecretsGiveOneMark) {
  Redactor r;
  r.add("abcdefgh12");
  r.add("fgh12345xyz");
  r.add("secret-one");
  r.add("secret-two");
  const Case cases[] = {
      {"overlapping", "xxabcdefgh12345xyzyy", "xx***yy"},
      {"one inside the other", "<fgh12345xyz>", "<***>"},
      {"touching", "[secret-onesecret-two]", "[******]"},
      {"apart", "secret-one secret-two", "*** ***"},
  };
  for (const Case& c : cases) EXPECT_EQ(r.redacted(c.in), c.out) << c.name;
}

TEST(RedactorTest, TooShortAndRepeatedValuesAreNotKept) {
  Redactor r;
  r.add("");
  r.add("ab");
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(r.redacted("ab ab"), "ab ab");
  r.add("abc");
  r.add("abc");
  EXPECT_EQ(r.redacted("abc, abcd"), "***, abcd");
}

// Every way of cutting a text into two or three writes gives out what the
// whole text gives, however a secret falls across the writes.
TEST(RedactorTest, SecretsSplitAcrossWritesAreRedacted) {
  Redactor r;
  addSecrets(r);
  const std::string texts[] = {
      "list: " + kToken + "\nnext 246810\n",
      "a" + kPassword + kPassword + "b",
      "UGEgc3MvdzxyZD4mIng= 246810",
      "246810",
      "x246810 2468101 246810",
      "no secret at all, just: text\n",
  };
  for (const std::string& text : texts) {
    const std::string whole = r.redacted(text);
    for (std::size_t a = 0; a <= text.size(); ++a) {
      for (std::size_t b = a; b <= text.size(); b += 3) {
        Redactor::Stream stream;
        std::string out(r.write(stream, text.substr(0, a)));
        out += r.write(stream, text.substr(a, b - a));
        out += r.write(stream, text.substr(b));
        out += r.finish(stream);
        EXPECT_EQ(out, whole) << text << " cut at " << a << " and " << b;
        EXPECT_FALSE(stream.holding());
      }
    }
  }
}

TEST(RedactorTest, AWriteHoldsBackOnlyWhatMayBeginASecret) {
  Redactor r;
  addSecrets(r);
  Redactor::Stream stream;
  const struct {
    std::string in;
    std::string out;
    bool holding;
  } writes[] = {
      {"Username: ", "Username: ", false},
      {"token eyJhbG", "token ", true},
      {"ciOi and more\n", "eyJhbGciOi and more\n", false},
      // The code's end is not known until the next byte.
      {"MFA code 246810", "MFA code ", true},
      {"7\n", "2468107\n", false},
      {"code 246810", "code ", true},
      {"\n", "***\n", false},
  };
  for (const auto& w : writes) {
    EXPECT_EQ(r.write(stream, w.in), w.out) << w.in;
    EXPECT_EQ(stream.holding(), w.holding) << w.in;
  }
  // The last byte given out decides whether a code that starts a write
  // stands alone.
  EXPECT_EQ(r.write(stream, "x"), "x");
  EXPECT_EQ(r.write(stream, "246810 "), "246810 ");
}

// Long texts are passed two bytes at a time: a secret, or the start of one
// held back at the end, is found at odd and even offsets alike, and beside
// another.
TEST(RedactorTest, SecretsAreFoundAtEveryOffset) {
  Redactor r;
  addSecrets(r);
  for (std::size_t before = 0; before < 6; ++before) {
    const std::string lead(before, '.');
    for (std::size_t after = 0; after < 4; ++after) {
      const std::string tail(after, ' ');
      EXPECT_EQ(r.redacted(lead + kToken + tail), lead + "***" + tail) << before << " " << after;
      EXPECT_EQ(r.redacted(lead + kToken + kToken + tail), lead + "******" + tail) << before;
      EXPECT_EQ(r.redacted(lead + kCode + tail), lead + "***" + tail) << before << " " << after;
    }
    Redactor::Stream stream;
    EXPECT_EQ(r.write(stream, lead + kToken.substr(0, 7)), lead) << before;
    EXPECT_EQ(r.write(stream, kToken.substr(7) + "."), "***.") << before;
    Redactor::Stream second;
    EXPECT_EQ(r.write(second, lead + "eyJhbGz"), lead + "eyJhbGz") << before;
  }
}

TEST(RedactorTest, TextWithoutSecretsIsGivenOutUnchanged) {
  const std::string text = "alpha-zone  bot-1@acme.example  6ba7b810-9dad-11d1-80b4-00c04fd430c8\n";
  const Redactor none;
  Redactor::Stream first;
  EXPECT_EQ(none.write(first, text).data(), text.data());

  Redactor r;
  addSecrets(r);
  Redactor::Stream second;
  EXPECT_EQ(r.write(second, text).data(), text.data());
  EXPECT_EQ(r.finish(second), "");
}

TEST(RedactorTest, AddingWhileOtherThreadsWrite) {
  Redactor r;
  r.add("known-from-the-start");
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&r, t] {
      const std::string own = "secret-of-writer-" + std::to_string(t);
      r.add(own);
      Redactor::Stream stream;
      for (int i = 0; i < 2000; ++i) {
        const std::string out(
            r.write(stream, "line " + std::to_string(i) + ": " + own + " known-from-the-start\n"));
        EXPECT_EQ(out, "line " + std::to_string(i) + ": *** ***\n");
      }
    });
  }
  for (std::thread& w : writers) w.join();
  EXPECT_EQ(r.redacted("secret-of-writer-3"), "***");
}

}  // namespace
}  // namespace kestrel::platform::text
