// SRI X4K memory tickets on an Identiv reader, on a vpcd reader of that name.
#include "pcsc/PcscProviderSuite.hpp"
#include "pcsc/PcscAssertions.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/core/CardReaderFactory.hpp"

namespace {

using namespace std::chrono_literals;
using namespace orv::test;
using framework::memory::ByteBuffer;

// A named array with static storage, since the suite takes the reader name as a template argument
// and a string literal cannot be one.
constexpr char identivReader[] = "Identiv uTrust 3700 F";
// Carries the storage-card header with 06 and card name 0007, so the ATR alone marks a ticket.
const ByteBuffer sriAtr = ByteBuffer::fromHexString("3B8F8001804F0CA000000306060007000000006A");
// The ATR built from an ISO 14443 type B answer: 13 bytes without the storage-card header.
const ByteBuffer typeBAtr = ByteBuffer::fromHexString("3B888001000000007781810076");
// The PC/SC GET DATA command for the card's UID; the last 00 asks for its full length.
const ByteBuffer getUid{0xFF, 0xCA, 0x00, 0x00, 0x00};

class IdentivReaderTest : public PcscProviderSuite<identivReader> {
protected:
    // The card goes in first because poll gets no time to wait for one. Script the UID answer
    // before calling this, as a type B card is judged by it.
    readerapi::CardChannel insertAndPoll(Card& card)
    {
        rig().insert(card.virtualCard, reader());
        return readerapi::CardReaderFactory::createCardReader(reader().name).poll(0ms);
    }
};

TEST_F(IdentivReaderTest, TicketCommandsBecomeStorageCardApdus)
{
    Card card(sriAtr);
    // The block number lands in the last address byte: 08 05 becomes FFB0000504, a read of four
    // bytes at block 5, and 09 05 11223344 becomes FFD6000504 followed by the data.
    card.model->answer(getUid, ByteBuffer::fromHexString("02030405060708D09000"))
        .answer(ByteBuffer::fromHexString("FFB0000504"), ByteBuffer::fromHexString("A1B2C3D49000"))
        .answer(ByteBuffer::fromHexString("FFD600050411223344"), ByteBuffer{0x90, 0x00})
        .answer(ByteBuffer::fromHexString("FFB0000604"), ByteBuffer{0x6A, 0x82});
    auto channel = insertAndPoll(card);
    EXPECT_EQ(channel.getContactlessType(), readerapi::sri_ticket);

    // The caller gets the data only; the 9000 at the end is cut off.
    EXPECT_EQ(channel.sendCommand({0x0B}), ByteBuffer::fromHexString("02030405060708D0"));
    EXPECT_EQ(channel.sendCommand({0x08, 0x05}), ByteBuffer::fromHexString("A1B2C3D4"));
    // A write is answered by a bare 9000, so nothing is left once that is removed.
    EXPECT_EQ(channel.sendCommand(ByteBuffer::fromHexString("090511223344")), ByteBuffer());

    try {
        channel.sendCommand({0x08, 0x06});
        ADD_FAILURE() << "a refused read passed";
    } catch (const readerapi::CardReaderException& e) {
        EXPECT_STREQ(e.what(), "Error while sending a read block command to the SRI ticket.");
        EXPECT_EQ(tagText(e, "readerapi::pcsc::identive::sri_ticket_command_"), "0806");
        EXPECT_EQ(tagText(e, "readerapi::pcsc::identive::sri_ticket_reply_"), "6A82");
    }
    try {
        channel.sendCommand({0x0A});
        ADD_FAILURE() << "an unknown ticket command passed";
    } catch (const readerapi::CardReaderException& e) {
        EXPECT_STREQ(e.what(), "Unsupported SRI command.");
        EXPECT_EQ(tagText(e, "readerapi::pcsc::identive::sri_ticket_command_"), "0A");
    }
    // The UID request, the read and write of block 5 and the refused read of block 6 make four; 0A
    // was turned down before anything was sent.
    EXPECT_EQ(card.virtualCard.receivedApdus().size(), 4u);
}

TEST_F(IdentivReaderTest, ATypeBCardWithAnSriUidIsATicket)
{
    Card card(typeBAtr);
    // Eight UID bytes ending in D0 turn the type B verdict of the ATR into a ticket.
    card.model->answer(getUid, ByteBuffer::fromHexString("01020304050607D09000"));
    auto channel = insertAndPoll(card);
    EXPECT_EQ(channel.getContactlessType(), readerapi::sri_ticket);
    EXPECT_EQ(channel.sendCommand({0x0B}), ByteBuffer::fromHexString("01020304050607D0"));
}

TEST_F(IdentivReaderTest, OtherTypeBCardsKeepTheGenericChannel)
{
    Card card(typeBAtr);
    // The same UID without its closing D0, so the card stays plain type B.
    card.model->answer(getUid, ByteBuffer::fromHexString("01020304050607" "9000"));
    auto channel = insertAndPoll(card);
    EXPECT_EQ(channel.getContactlessType(), readerapi::iso14443b);
    // A ticket command passes unchanged.
    EXPECT_EQ(channel.sendCommand({0x08, 0x05}), (ByteBuffer{0x6D, 0x00}));
}

}  // namespace
