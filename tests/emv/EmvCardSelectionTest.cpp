// Listing and selecting applications on the virtual EMV card: the directory of the payment
// system environment, and the known AIDs where there is none.
#include "emv/EmvCardFixture.hpp"
#include "emv/EmvException.hpp"
#include "emv/mapping/detail/ApplicationSelection.hpp"
#include "support/ExceptionMessage.hpp"

namespace {

using namespace orv::test;
using emv::datamodel::ApplicationInfo;
using framework::memory::ByteBuffer;

// The two names differ only in their first byte, 31 for the contact environment and 32 for the
// contactless one. Lc 0E is their length, 14 bytes.
const ByteBuffer select_pse = hex("00A404000E 315041592E5359532E4444463031");
const ByteBuffer select_ppse = hex("00A404000E 325041592E5359532E4444463031");

std::vector<std::string> labels(const std::vector<ApplicationInfo>& applications)
{
    std::vector<std::string> out;
    for (const auto& application : applications) {
        out.push_back(application.label);
    }
    return out;
}

// Builds the SELECT the library is expected to send, without Le: A000000004 gives 00A40400 05
// A000000004. Lc is a single byte, so the AID must stay below 256 bytes.
ByteBuffer selectOf(const char* aid)
{
    const ByteBuffer bytes = hex(aid);
    return hex("00A40400").append(static_cast<std::uint8_t>(bytes.size())).append(bytes);
}

TEST_F(EmvCardTest, ContactCardListsTheDirectoryByPriorityAcrossItsRecords)
{
    insert(standardProfile());
    const auto applications = open().applications();
    // Maestro and Mastercard in record 1, Bancontact in record 2; equal priorities keep their order.
    EXPECT_EQ(labels(applications), (std::vector<std::string>{"MAESTRO", "BANCONTACT", "MASTERCARD"}));
    EXPECT_EQ(applications[0].aid, hex("A0000000043060"));
    // Lower numbers come first. Mastercard stands in record 1, before Bancontact, but its priority
    // 2 puts it last.
    EXPECT_EQ(applications[2].priority, 2);
    // Records 1 on until the card refuses one (6A83 for record 3).
    EXPECT_EQ(received(), (std::vector<ByteBuffer>{select_pse, hex("00B2010C00"), hex("00B2020C00"), hex("00B2030C00")}));
}

TEST_F(EmvCardTest, DirectoryReadingStopsAtItsBound)
{
    auto profile = standardProfile();
    profile.applications.clear();
    // One record more than the bound, with one application in each, so that the bound ends the
    // reading and not a record the card refuses.
    const std::size_t records = emv::mapping::detail::max_directory_records + 1;
    for (std::size_t record = 1; record <= records; ++record) {
        // The record number also goes into the last byte of the AID and into the label, so no two
        // entries are alike. It has to fit in one byte.
        profile.applications.push_back(
            {hex("A00000000410").append(static_cast<std::uint8_t>(record)), "APP" + std::to_string(record), 1,
             static_cast<std::uint8_t>(record)});
    }
    insert(profile);
    EXPECT_EQ(open().applications().size(), emv::mapping::detail::max_directory_records);
    // The list above could also be cut after reading too far. This count shows that the extra
    // record was not even asked for.
    EXPECT_EQ(received(0xB2).size(), emv::mapping::detail::max_directory_records);
}

TEST_F(EmvCardTest, CardWithoutDirectoryListsEachKnownApplicationOnce)
{
    auto profile = standardProfile();
    profile.hasDirectory = false;
    // Two known AIDs reach this one application, the full A0000000041010 and the partial
    // A000000004, and it must still be listed once.
    profile.applications = {{hex("A0000000041010"), "DEBIT MASTERCARD", 0, 0}};
    insert(profile);
    const auto applications = open().applications();
    ASSERT_EQ(applications.size(), 1u);
    EXPECT_EQ(applications[0].aid, hex("A0000000041010"));
    EXPECT_EQ(applications[0].label, "DEBIT MASTERCARD");
    // Every known AID is tried, the partial A000000004 too, which selects the same application.
    const auto selects = received(0xA4);
    EXPECT_EQ(selects.front(), select_pse);
    // One SELECT for the directory, then one for each known AID: listing goes on after a match.
    EXPECT_EQ(selects.size(), 1 + emv::mapping::detail::known_applications().size());
    EXPECT_NE(std::find(selects.begin(), selects.end(), selectOf("A000000004")), selects.end());
    EXPECT_TRUE(received(0xB2).empty());
}

TEST_F(EmvCardTest, ContactlessCardAsksThePpseAndFallsBackToTheKnownApplications)
{
    auto profile = standardProfile();
    profile.contactless = true;
    insert(profile);
    // Without a directory the priorities do not sort the list. Mastercard, last on the contact
    // card because of its priority 2, comes first here.
    const auto applications = open().applications();
    // The PPSE names no directory file, so the known AIDs are tried in their table's order.
    EXPECT_EQ(labels(applications), (std::vector<std::string>{"MASTERCARD", "BANCONTACT", "MAESTRO"}));
    EXPECT_EQ(received(0xA4).front(), select_ppse);
}

TEST_F(EmvCardTest, DataAreReadFromTheFirstDirectoryApplicationTheCardSelects)
{
    insert(standardProfile());
    open().applicationData();
    const auto selects = received(0xA4);
    // The first SELECT is for the directory and the second for an application. The first choice is
    // accepted, so no other AID is tried.
    ASSERT_EQ(selects.size(), 2u);
    // This is Maestro, which heads the list that applications() gives for the same profile.
    EXPECT_EQ(selects[1], selectOf("A0000000043060"));
}

TEST_F(EmvCardTest, WithoutDirectoryDataAreReadFromTheFirstKnownApplication)
{
    auto profile = standardProfile();
    profile.hasDirectory = false;
    insert(profile);
    EXPECT_EQ(open().applicationData().pan, EmvCardModel::Profile{}.pan);
    // The last SELECT names the AID that was accepted. Reading data stops at the first match,
    // while listing tries the whole table.
    EXPECT_EQ(received(0xA4).back(), selectOf("A0000000041010"));
}

TEST_F(EmvCardTest, CardWithoutAnyApplication)
{
    auto profile = standardProfile();
    profile.hasDirectory = false;
    profile.applications.clear();
    insert(profile);
    auto card = open();
    EXPECT_TRUE(card.applications().empty());
    // An empty list is a valid answer to applications(), but reading data needs an application and
    // fails. Both calls use the same card object.
    EXPECT_EQ(messageOf<emv::EmvException>([&] { card.applicationData(); }), "No application available on the card.");
}

}  // namespace
