/*
 * Checks Uuid as text, as bytes and as a generator. Parsing takes either letter case and yields an
 * optional that is empty for malformed text, while text() writes upper case, so text that was
 * parsed and written again compares equal. Random values are checked by their fixed bits and by
 * being distinct, and name-based ones against precomputed results.
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace nivlet {
namespace {

// Dereferenced without a check while the program is still initialising, so this text has to parse.
const Uuid kDns = *Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");

TEST(Uuid, TextRoundTripIsUpperCaseWithHyphens) {
    const auto u = Uuid::parse("6b1e0001-9f4c-4c2a-9B8E-3D2A1C0F5E01");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->text(), "6B1E0001-9F4C-4C2A-9B8E-3D2A1C0F5E01");
    EXPECT_EQ(Uuid::parse(u->text()), u);
    EXPECT_EQ(u->bytes()[0], 0x6B);
    EXPECT_EQ(u->bytes()[15], 0x01);
}

TEST(Uuid, ParseRejectsMalformedText) {
    const char* kBad[] = {
        "",
        "6B1E0001-9F4C-4C2A-9B8E-3D2A1C0F5E0",    // short
        "6B1E0001-9F4C-4C2A-9B8E-3D2A1C0F5E011",  // long
        "6B1E00019F4C-4C2A-9B8E-3D2A1C0F5E01-",   // hyphen misplaced
        "6B1E0001-9F4C-4C2A-9B8E+3D2A1C0F5E01",   // wrong separator
        "6B1E0001-9F4C-4C2A-9B8E-3D2A1C0F5EG1",   // not hex
        "{6B1E0001-9F4C-4C2A-9B8E-3D2A1C0F5E}",   // braces
        "6B1E0001 9F4C 4C2A 9B8E 3D2A1C0F5E01",
    };
    for (const char* text : kBad) EXPECT_FALSE(Uuid::parse(text)) << text;
}

TEST(Uuid, RandomHasVersion4AndVariantBits) {
    std::set<Uuid> seen;
    for (int i = 0; i < 64; ++i) {
        const Uuid u = Uuid::random();
        // The version is the high half of byte 6, and the variant is the top two bits of byte 8,
        // which must be 10; the mask 0xC0 leaves the other six bits free.
        EXPECT_EQ(u.bytes()[6] >> 4, 4);
        EXPECT_EQ(u.bytes()[8] & 0xC0, 0x80);
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(Uuid, NameBasedMatchesKnownVectors) {
    // Computed with Python's uuid.uuid5; names cross the SHA-1 block boundaries.
    const struct {
        Uuid space;
        // The hash covers the 16 namespace bytes plus the name, and SHA-1 padding needs at least 9
        // more in a 64-byte block. 39 characters make 55 bytes, the most that fits one block; 40
        // make 56 and spill into a second; 48 fill the first exactly.
        std::string name;
        const char* expected;
    } kCases[] = {
        {kDns, "python.org", "886313E1-3B8A-5372-9B90-0C9AEE199E5D"},
        {kDns, "", "4EBD0208-8328-5D69-8C44-EC50939C0967"},
        {kDns, std::string(39, 'a'), "5824F981-4282-59D4-9716-ACB6D741350E"},
        {kDns, std::string(40, 'a'), "39F39C20-DB47-5131-8879-62F8F67F9014"},
        {kDns, std::string(48, 'a'), "7280CC42-274A-5C4A-91FC-AE23F853EEB7"},
        {kDns, std::string(100, 'x'), "897F5B43-A3C8-582D-9C8D-9CFE358A534D"},
        {*Uuid::parse("6B1E0001-9F4C-4C2A-9B8E-3D2A1C0F5E01"),
         "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF", "4157DC10-7AC7-56CE-B92D-A1BFDEE620DB"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(Uuid::nameBased(c.space, c.name).text(), c.expected) << c.name.size();
    }
}

}  // namespace
}  // namespace nivlet
