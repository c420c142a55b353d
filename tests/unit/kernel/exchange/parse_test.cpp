#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "kernel/exchange/param_readers.hpp"
#include "kernel/exchange/parse.hpp"
#include "unit/kernel/exchange/step_text.hpp"

namespace morvex::exchange {
namespace {

using test::param_text;
using test::section_text;
using test::step_file;

// The first parameter of instance #1's record, as text.
std::string first_param(const std::string& record) {
    const std::string text = step_file("#1=" + record + ";");
    auto parsed = parse_exchange_structure(text, {1});
    if (!parsed) return "error: " + parsed.error().text();
    const Record& r = parsed->sections.at(0).instances.at(0).records()[0];
    return r.param_count ? param_text(*r.first_param, r.param_count) : std::string();
}

TEST(Parse, EveryParameterKindKeepsItsValue) {
    struct Case {
        const char* record;
        ParamKind kind;
        const char* text;  // every parameter of the record, written back
    } cases[] = {
        {"A(LENGTH_MEASURE(2.5))", ParamKind::Typed, "LENGTH_MEASURE(2.5r)"},
        {"A(POSITIVE_LENGTH_MEASURE(LENGTH_MEASURE(1)))", ParamKind::Typed, "POSITIVE_LENGTH_MEASURE(LENGTH_MEASURE(1))"},
        {"A(42,-7,+3,007)", ParamKind::Integer, "42,-7,3,7"},
        {"A(-9223372036854775808,9223372036854775807)", ParamKind::Integer, "-9223372036854775808,9223372036854775807"},
        {"A(1.5,-2.E-3,1.E+2,0.,-0.0,1e2)", ParamKind::Real, "1.5r,-0.002r,100r,0r,-0r,100r"},
        {"A('', 'it''s', 'a\\X\\E9')", ParamKind::String, "'','it''s','a\\X\\E9'"},
        {"A(.T.,.PCURVE_S1.)", ParamKind::Enumeration, ".T.,.PCURVE_S1."},
        {"A(\"0FF\")", ParamKind::Binary, "\"0FF\""},
        {"A((1,(2,#3),()),4)", ParamKind::List, "(1,(2,#3),()),4"},
        {"A(#12,#0)", ParamKind::Reference, "#12,#0"},
        {"A(@5,#PI,@E)", ParamKind::ValueName, "@5,#PI,@E"},
        {"A($)", ParamKind::NotProvided, "$"},
        {"A(*)", ParamKind::Omitted, "*"},
        {"A( 1 , /* a comment */ 'x' )", ParamKind::Integer, "1,'x'"},
        {"A()", ParamKind::Integer, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(first_param(c.record), c.text) << c.record;
        if (std::string(c.text).empty()) continue;
        const std::string text = step_file(std::string("#1=") + c.record + ";");
        auto parsed = parse_exchange_structure(text, {1});
        ASSERT_TRUE(parsed) << c.record;
        EXPECT_EQ(parsed->sections[0].instances[0].records()[0].first_param->kind(), c.kind) << c.record;
    }
}

TEST(Parse, RealsAreCorrectlyRounded) {
    // The fast path must agree with strtod, and anything it cannot do exactly
    // goes the long way.
    for (const char* written :
         {"0.1", "0.3", "2.2250738585072014E-308", "4.9E-324", "1.7976931348623157E308", "123456789012345678901.5",
          "0.70710678118654757", "9007199254740993.", "-7.963773847834E-30", "3.141592653589793238462643383279",
          "1.00000000000000011102230246251565404236316680908203125", "100000000000000000000000."}) {
        EXPECT_EQ(first_param(std::string("A(") + written + ")"), param_text(Param::of_real(std::strtod(written, nullptr)), 1))
            << written;
    }
    EXPECT_EQ(first_param("A(1.E999,-1.E999,1.E-999)"), "infr,-infr,0r");
}

TEST(Parse, ComplexInstancesKeepTheirPartialRecordsInOrder) {
    const std::string text = step_file(
        "#7=(BOUNDED_CURVE() B_SPLINE_CURVE(1,(#1,#2),.UNSPECIFIED.,.F.,.F.) CURVE() REPRESENTATION_ITEM('c'));");
    auto parsed = parse_exchange_structure(text, {1});
    ASSERT_TRUE(parsed) << parsed.error().text();
    const Instance& inst = parsed->sections[0].instances[0];
    EXPECT_TRUE(inst.complex);
    EXPECT_EQ(section_text(parsed->sections[0]),
              "#7=(BOUNDED_CURVE()B_SPLINE_CURVE(1,(#1,#2),.UNSPECIFIED.,.F.,.F.)CURVE()REPRESENTATION_ITEM('c'));\n");
}

TEST(Parse, DiagnosticsBeginWithTheirKind) {
    struct Case {
        const char* name;
        std::string text;
        const char* diagnostic;
    } cases[] = {
        {"unterminated string", step_file("#1=A('abc);"), "TokenizeFailed: line 8, column 6: unterminated string"},
        {"unterminated comment", step_file("#1=A(1); /* no end"), "TokenizeFailed: line 8, column 10: unterminated comment"},
        {"missing semicolon", step_file("#1=A(1)\n#2=A(2);"), "TokenizeFailed: line 9, column 1: expected ';' at the end of the entity instance"},
        {"id above 2^64", step_file("#18446744073709551616=A();"),
         "TokenizeFailed: line 8, column 1: entity id out of range (above 18446744073709551615)"},
        {"integer above 2^63", step_file("#1=A(9223372036854775808);"), "TokenizeFailed: line 8, column 6: integer out of range (64 bits)"},
        {"typed with two values", step_file("#1=A(B(1,2));"), "TokenizeFailed: line 8, column 11: a typed parameter holds exactly one parameter"},
        {"comma before parenthesis", step_file("#1=A(1,);"), "TokenizeFailed: line 8, column 8: expected a parameter"},
        {"no ENDSEC", "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=A();\n",
         "TokenizeFailed: line 6, column 1: the text ends inside a DATA section (no ENDSEC)"},
        {"not a STEP file", "solid cube\n", "TokenizeFailed: line 1, column 1: expected ISO-10303-21; at the start"},
        {"empty", "", "TokenizeFailed: line 1, column 1: the text ends where ISO-10303-21; at the start was expected"},
        {"text after the end", step_file("#1=A();") + "junk", "ExtraInputRemaining: line 11, column 1: text after END-ISO-10303-21;"},
        {"duplicated id", step_file("#5=A();\n#5=B();"), "DuplicatedEntity: #5 names two entity instances of one DATA section"},
        {"header entity with the wrong parameter count",
         "ISO-10303-21;HEADER;FILE_NAME('a','b',(''));ENDSEC;DATA;ENDSEC;END-ISO-10303-21;",
         "DeserializeFailed: FILE_NAME takes 7 parameters, the file gives 3"},
        {"header schema not a list", "ISO-10303-21;HEADER;FILE_SCHEMA('AP214');ENDSEC;DATA;ENDSEC;END-ISO-10303-21;",
         "DeserializeFailed: FILE_SCHEMA wants a list of schema names (strings)"},
        {"unknown header entity", "ISO-10303-21;HEADER;FILE_NAMES(1);ENDSEC;DATA;ENDSEC;END-ISO-10303-21;",
         "UnknownEntityName: entity_name FILE_NAMES, schema HEADER_SECTION_SCHEMA"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_exchange_structure(c.text, {1});
        ASSERT_FALSE(parsed) << c.name;
        EXPECT_EQ(parsed.error().text(), c.diagnostic) << c.name;
    }
}

TEST(Parse, TheHeaderAndSectionFormsOfEveryEdition) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t sections;
    } cases[] = {
        {"no DATA section", "ISO-10303-21;HEADER;ENDSEC;END-ISO-10303-21;", 0},
        {"a byte-order mark and a user-defined header entity",
         "\xEF\xBB\xBFISO-10303-21;HEADER;!MY_ENTITY(1);ENDSEC;DATA;#1=A();ENDSEC;END-ISO-10303-21;", 1},
        {"named sections with their schema, and comments around everything",
         "/*c*/ISO-10303-21;/*c*/HEADER;ENDSEC;DATA('one',('S1'));#1=A();ENDSEC;DATA ('two', ('S2'));#1=B();"
         "ENDSEC;END-ISO-10303-21;/* trailing comment */\n",
         2},
        {"lower-case and user-defined type names", step_file("#1=my_type(1);#2=!USER(2);"), 1},
    };
    for (const auto& c : cases) {
        auto parsed = parse_exchange_structure(c.text, {1});
        ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().text();
        EXPECT_EQ(parsed->sections.size(), c.sections) << c.name;
    }
}

TEST(Parse, EveryCutOfASmallFileFailsWithASentence) {
    const std::string text = step_file(
        "#1=CARTESIAN_POINT('p',(0.,1.5,-2.E-3));\n#2=(A(1) B('x''y'));/* note; #3=X(); */\n"
        "#3=C(#1,(#2,$,*),.T.,T(1.5),\"0F\",@4);");
    ASSERT_TRUE(parse_exchange_structure(text, {1}));
    for (std::size_t n = 0; n < text.size() - 1; ++n) {  // the last byte is a line break
        auto parsed = parse_exchange_structure(std::string_view(text).substr(0, n), {1});
        ASSERT_FALSE(parsed) << "cut at " << n;
        EXPECT_TRUE(parsed.error().text().starts_with("TokenizeFailed: ")) << n << ": " << parsed.error().text();
    }
}

TEST(Parse, IdsUpTo2To64AreFoundWithoutAVectorThatLong) {
    const std::string text =
        step_file("#1=A();#9223372036854775809=B(#18446744073709551615);#18446744073709551615=C();");
    auto parsed = parse_exchange_structure(text, {1});
    ASSERT_TRUE(parsed) << parsed.error().text();
    const DataSection& s = parsed->sections[0];
    EXPECT_LE(s.index.dense.size(), 2048u);
    ASSERT_NE(s.find(18446744073709551615ull), nullptr);
    EXPECT_EQ(s.find(18446744073709551615ull)->records()[0].type, "C");
    EXPECT_EQ(s.find(9223372036854775809ull)->records()[0].type, "B");
    EXPECT_EQ(s.find(1)->records()[0].type, "A");
    EXPECT_EQ(s.find(2), nullptr);
    EXPECT_EQ(s.find(9223372036854775808ull), nullptr);
}

TEST(Parse, AMillionNestedListsNeedNoRecursion) {
    constexpr std::size_t kDepth = 1'000'000;
    for (const bool typed : {false, true}) {
        std::string body = "#1=A(";
        for (std::size_t i = 0; i < kDepth; ++i) body += typed ? "T(" : "(";
        body += "#2";
        body += std::string(kDepth, ')');
        body += ");#2=B();";
        const std::string text = step_file(body);
        auto parsed = parse_exchange_structure(text, {1});
        ASSERT_TRUE(parsed) << parsed.error().text();
        EXPECT_EQ(parsed->max_depth, kDepth + 1);
        const Record& r = parsed->sections[0].instances[0].records()[0];
        std::vector<EntityId> refs;
        collect_refs(r, refs);
        EXPECT_EQ(refs, std::vector<EntityId>{2});
        EXPECT_EQ(entity_ref(r.params()[0]), typed ? std::optional<EntityId>(2) : std::nullopt);
        // Unclosed, it fails with a sentence.
        auto cut = parse_exchange_structure(step_file(body.substr(0, body.size() - 12)), {1});
        ASSERT_FALSE(cut);
        EXPECT_TRUE(cut.error().text().starts_with("TokenizeFailed: ")) << cut.error().text();
    }
}

TEST(Parse, TwoDataSectionsEachHaveTheirOwnIndex) {
    const std::string text =
        "ISO-10303-21;HEADER;ENDSEC;DATA;#1=A();#2=B(#1);ENDSEC;DATA;#1=C();ENDSEC;END-ISO-10303-21;";
    auto parsed = parse_exchange_structure(text, {1});
    ASSERT_TRUE(parsed) << parsed.error().text();
    ASSERT_EQ(parsed->sections.size(), 2u);
    EXPECT_EQ(parsed->sections[0].find(1)->records()[0].type, "A");
    EXPECT_EQ(parsed->sections[1].find(1)->records()[0].type, "C");
    EXPECT_EQ(parsed->sections[1].find(2), nullptr);
}

// A section long enough to be cut into many pieces, with strings and comments
// that hold what looks like the start of an instance, so that some guessed
// cuts fall inside them and must be corrected.
std::string tricky_body(std::size_t instances) {
    std::string body;
    for (std::size_t i = 1; i <= instances; ++i) {
        const std::string id = std::to_string(i);
        switch (i % 5) {
            case 0: body += "#" + id + "=NOTE('a; #" + id + "=FAKE(1); b');\n"; break;
            case 1: body += "#" + id + "=P('',(" + id + ".5,-1.E-3,2.));\n"; break;
            case 2: body += "/* ; #" + id + " = NOT_AN_INSTANCE(); */#" + id + "=(X(#1) Y(.T.));\n"; break;
            case 3: body += "#" + id + " = L('',(#1,#2),T(3));\n"; break;
            default: body += "#" + id + "=S('it''s; #9 = x',$,*);\n"; break;
        }
    }
    return body;
}

TEST(Parse, PiecesParsedOnManyThreadsGiveTheSameSection) {
    const std::string text = step_file(tricky_body(5000));
    auto alone = parse_exchange_structure(text, {1});
    ASSERT_TRUE(alone) << alone.error().text();
    const std::string expected = section_text(alone->sections[0]);
    for (const std::size_t chunk : {64, 200, 1000, 4096}) {
        for (const unsigned threads : {2u, 7u, 16u}) {
            auto split = parse_exchange_structure(text, {threads, chunk});
            ASSERT_TRUE(split) << split.error().text();
            EXPECT_EQ(section_text(split->sections[0]), expected) << threads << " threads, pieces of " << chunk;
            EXPECT_EQ(split->sections[0].find(4998)->records()[0].type, "L");
        }
    }
}

TEST(Parse, PiecesGiveTheSameIndexAsOnePass) {
    // Dense ids, then one far above them, which the index keeps apart.
    for (const std::string& tail : {std::string(), std::string("#18446744073709551615=FAR();\n")}) {
        const std::string text = step_file(tricky_body(3000) + tail);
        auto alone = parse_exchange_structure(text, {1});
        auto split = parse_exchange_structure(text, {8, 100});
        ASSERT_TRUE(alone && split);
        const InstanceIndex& one = alone->sections[0].index;
        const InstanceIndex& many = split->sections[0].index;
        EXPECT_EQ(many.dense, one.dense);
        EXPECT_EQ(many.sparse, one.sparse);
        EXPECT_EQ(split->sections[0].find(2999)->id, 2999u);
    }
}

TEST(Parse, PiecesParsedOnManyThreadsGiveTheSameDiagnostic) {
    std::string body = tricky_body(3000);
    body.insert(body.find('\n', body.size() * 2 / 3) + 1, "#99999=BROKEN(1,,2);\n");
    for (const std::string& text : {step_file(body), step_file(tricky_body(3000) + "#1=DUPLICATE();"),
                                    step_file(tricky_body(3000)).substr(0, 60000)}) {
        auto alone = parse_exchange_structure(text, {1});
        ASSERT_FALSE(alone);
        for (const unsigned threads : {3u, 8u}) {
            auto split = parse_exchange_structure(text, {threads, 100});
            ASSERT_FALSE(split);
            EXPECT_EQ(split.error().text(), alone.error().text());
        }
    }
}

TEST(Parse, SeveralParsesAtOnceShareTheHelpersAndGiveTheSameSection) {
    // The helper threads serve every parse in the process: callers that
    // overlap must each get exactly their own section, whatever helpers
    // they find free.
    const std::string text = step_file(tricky_body(4000));
    auto alone = parse_exchange_structure(text, {1});
    ASSERT_TRUE(alone);
    const std::string expected = section_text(alone->sections[0]);
    std::vector<std::string> got(6);
    std::vector<std::thread> callers;
    for (std::size_t c = 0; c < got.size(); ++c) {
        callers.emplace_back([&, c] {
            for (int round = 0; round < 5; ++round) {
                auto split = parse_exchange_structure(text, {static_cast<unsigned>(2 + c), 100});
                got[c] = split ? section_text(split->sections[0]) : split.error().text();
                if (got[c] != expected) return;
            }
        });
    }
    for (std::thread& t : callers) t.join();
    for (const std::string& g : got) EXPECT_EQ(g, expected);
}

TEST(Parse, TwoSectionsOnManyThreads) {
    const std::string text = "ISO-10303-21;HEADER;ENDSEC;DATA;" + tricky_body(2000) + "ENDSEC;DATA;" +
                             tricky_body(1500) + "ENDSEC;END-ISO-10303-21;";
    auto alone = parse_exchange_structure(text, {1});
    auto split = parse_exchange_structure(text, {6, 128});
    ASSERT_TRUE(alone && split);
    ASSERT_EQ(split->sections.size(), 2u);
    EXPECT_EQ(split->sections[0].instances.size(), 2000u);
    EXPECT_EQ(split->sections[1].instances.size(), 1500u);
    EXPECT_EQ(section_text(split->sections[1]), section_text(alone->sections[1]));
}

TEST(Parse, TypeNamesAreLookedUpWhileParsing) {
    // Names of every length the lookup reads differently, and near misses.
    static constexpr std::string_view kNames[] = {"A", "LINE", "PLANE_X", "CARTESIAN_POINT", "B_SPLINE_CURVE"};
    const TypeNameSet names(kNames);
    const struct {
        std::string_view instance;
        std::uint32_t known;
    } cases[] = {
        {"A()", 1},
        {"B()", 0},
        {"LINE()", 2},
        {"LINES()", 0},
        {"LIN()", 0},
        {"line()", 0},
        {"PLANE_X()", 3},
        {"PLANE_Y()", 0},
        {"CARTESIAN_POINT()", 4},
        {"CARTESIAN_POINTS()", 0},
        {"CARTESIAN_POINt()", 0},
        {"B_SPLINE_CURVE()", 5},
        // Complex: the first partial record whose name is in the set.
        {"(B_SPLINE_CURVE())", 5},
        {"(BOUNDED_CURVE() B_SPLINE_CURVE() LINE())", 5},
        {"(X() LINE() B_SPLINE_CURVE())", 2},
        {"(X() Y())", 0},
    };
    // Enough instances for a section cut into pieces.
    const std::size_t count = std::size(cases) * 200;
    std::string body;
    for (std::size_t i = 0; i < count; ++i) {
        body += "#" + std::to_string(i + 1) + "=" + std::string(cases[i % std::size(cases)].instance) + ";\n";
    }
    const std::string text = step_file(body);
    for (const ParseOptions options : {ParseOptions{1, 1, &names}, ParseOptions{4, 64, &names}}) {
        auto parsed = parse_exchange_structure(text, options);
        ASSERT_TRUE(parsed) << parsed.error().text();
        const DataSection& section = parsed->sections.at(0);
        EXPECT_EQ(section.type_names, &names);
        ASSERT_EQ(section.instances.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(section.instances[i].known_type, cases[i % std::size(cases)].known) << i;
        }
    }
    auto without = parse_exchange_structure(text, {1});
    ASSERT_TRUE(without);
    EXPECT_EQ(without->sections.at(0).type_names, nullptr);
    EXPECT_EQ(without->sections.at(0).instances.at(0).known_type, 0u);
}

TEST(Parse, EnumerationNamesAreLookedUpWhileParsing) {
    static constexpr std::string_view kNames[] = {"PCURVE_S1", "AB", "CARTESIAN"};
    const TypeNameSet names(kNames);
    const struct {
        std::string_view enumeration;
        std::uint32_t known;
    } cases[] = {
        {".PCURVE_S1.", 1}, {".PCURVE_S2.", 0}, {".AB.", 2},      {".A.", 0},
        {".T.", 0},         {".ABC.", 0},       {".CARTESIAN.", 3}, {".cartesian.", 0},
    };
    std::string body;
    const std::size_t count = std::size(cases) * 200;
    for (std::size_t i = 0; i < count; ++i) {
        // Bare, in a list and in a typed parameter: each is looked up.
        const std::string e(cases[i % std::size(cases)].enumeration);
        body += "#" + std::to_string(i + 1) + "=A(" + e + ",(" + e + "),T(" + e + "));\n";
    }
    const std::string text = step_file(body);
    ParseOptions one{1, 1};
    one.enumeration_names = &names;
    ParseOptions four{4, 64};
    four.enumeration_names = &names;
    for (const ParseOptions& options : {one, four}) {
        auto parsed = parse_exchange_structure(text, options);
        ASSERT_TRUE(parsed) << parsed.error().text();
        const DataSection& section = parsed->sections.at(0);
        EXPECT_EQ(section.enumeration_names, &names);
        ASSERT_EQ(section.instances.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            const Record& r = section.instances[i].records()[0];
            const Param* p = r.first_param;
            const std::uint32_t want = cases[i % std::size(cases)].known;
            EXPECT_EQ(p[0].known_enumeration(), want) << i;
            EXPECT_EQ(p[2].known_enumeration(), want) << i;
            EXPECT_EQ(p[4].known_enumeration(), want) << i;
            EXPECT_EQ(p[0].text(), cases[i % std::size(cases)].enumeration.substr(1, p[0].text().size())) << i;
            EXPECT_EQ(p[0].enumeration_initial(), cases[i % std::size(cases)].enumeration[1]) << i;
        }
    }
    auto without = parse_exchange_structure(text, {1});
    ASSERT_TRUE(without);
    EXPECT_EQ(without->sections.at(0).enumeration_names, nullptr);
    EXPECT_EQ(without->sections.at(0).instances.at(0).records()[0].first_param->known_enumeration(), 0u);
}

TEST(Parse, LargeBlocksAreOfferedBeforeTheyAreFilled) {
    static std::vector<std::pair<const void*, std::size_t>> offered;
    offered.clear();
    ParseOptions options{1};
    options.prepare_block = [](void* data, std::size_t bytes) { offered.emplace_back(data, bytes); };
    // As dense as files written by CAD systems, for which the blocks are
    // sized once (a denser file grows them afterwards, unprepared).
    std::string body;
    for (int i = 1; i <= 3000; ++i) {
        body += "#" + std::to_string(i) + "=CARTESIAN_POINT('a point of the model',(1.5,2.25,3.125));\n";
    }
    const std::string text = step_file(body);
    auto alone = parse_exchange_structure(text, {1});
    auto prepared = parse_exchange_structure(text, options);
    ASSERT_TRUE(alone && prepared);
    EXPECT_EQ(section_text(prepared->sections.at(0)), section_text(alone->sections.at(0)));
    const RecordPool& pool = prepared->sections.at(0).pools.at(0);
    const auto was_offered = [](const void* data) {
        return std::ranges::any_of(offered, [&](const auto& block) { return block.first == data; });
    };
    EXPECT_TRUE(was_offered(pool.params.data()));
    EXPECT_TRUE(was_offered(pool.records.data()));
    EXPECT_TRUE(was_offered(prepared->sections.at(0).instances.data()));
}

}  // namespace
}  // namespace morvex::exchange
