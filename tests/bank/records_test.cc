// The record codecs against byte images built by hand from the offset tables.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "bank/records.h"

namespace {

// A text is a length byte followed by its characters, with no terminator. Nothing here checks the
// field's size or clears the rest of it, so the caller must pass a text that fits and start from
// an image whose other bytes are already right.
void PutText(uint8_t* p, std::size_t off, const std::string& s) {
  p[off] = static_cast<uint8_t>(s.size());
  std::memcpy(p + off + 1, s.data(), s.size());
}
// Low byte first, written by shifts so that the byte order of the machine running the test does
// not matter. Negative values come in through a cast: -7 is 0xFFF9 and is stored as F9 FF.
void Put16(uint8_t* p, std::size_t off, uint16_t v) {
  p[off] = static_cast<uint8_t>(v);
  p[off + 1] = static_cast<uint8_t>(v >> 8);
}
// Low byte first again: 0x01020304 becomes 04 03 02 01, four different bytes, so a wrong order
// shows.
void Put32(uint8_t* p, std::size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(AccountRecordCodec, FieldsSitAtTheirOffsets) {
  // Starts as zeros, because the encoder has to produce zeros wherever no value is placed below.
  std::array<uint8_t, 1000> image{};
  PutText(image.data(), 0, "John Smith");
  Put32(image.data(), 36, 0x01020304);
  Put32(image.data(), 40, static_cast<uint32_t>(-2));
  // Six neighbouring counters get six different values, so two swapped fields cannot pass. Their
  // order is not regular: K withdrawn comes before time withdrawn, and the K transferred counter
  // stands apart at 633.
  for (int i = 0; i < 6; ++i) Put16(image.data(), 44 + 2 * i, static_cast<uint16_t>(i + 1));
  Put16(image.data(), 56, 1991);
  Put16(image.data(), 58, 11);
  Put16(image.data(), 60, 6);
  PutText(image.data(), 62, "Al");              // time notice 1
  Put16(image.data(), 62 + 36, 0x1234);
  // A notice takes 38 bytes, 36 for the name and 2 for the amount. Testing the first and the last
  // pins both the start and the stride: 62 + 15 * 38 = 632, the deleted flag, and 635 + 9 * 38 =
  // 977, the claim.
  PutText(image.data(), 62 + 14 * 38, "Zed");   // time notice 15
  Put16(image.data(), 62 + 14 * 38 + 36, 65535);
  image[632] = 1;
  Put16(image.data(), 633, static_cast<uint16_t>(-7));
  PutText(image.data(), 635, "Bo");             // K notice 1
  Put16(image.data(), 635 + 36, 500);
  PutText(image.data(), 635 + 8 * 38, "Kay");   // K notice 9
  Put16(image.data(), 635 + 8 * 38 + 36, 9);
  Put32(image.data(), 977, 0x89ABCDEF);         // the last automatic deposit's claim,
  Put32(image.data(), 981, 0x01234567);         // low half first
  Put32(image.data(), 985, 4321);               // and its line

  AccountRecord r = DecodeAccount(image.data());
  EXPECT_EQ("John Smith", r.AccountName.str());
  EXPECT_EQ(0x01020304, r.TimeBalance);
  EXPECT_EQ(-2, r.KBytesBalance);
  EXPECT_EQ(1, r.TimeDepositedToday);
  EXPECT_EQ(2, r.KBytesDepositedToday);
  EXPECT_EQ(3, r.KBytesWithdrawnToday);
  EXPECT_EQ(4, r.TimeWithdrawnToday);
  EXPECT_EQ(5, r.TimeTransferredToday);
  EXPECT_EQ(6, r.KBytesPurchasedToday);
  EXPECT_EQ(1991, r.LastYear);
  EXPECT_EQ(11, r.LastMonth);
  EXPECT_EQ(6, r.LastDay);
  EXPECT_EQ("Al", r.TimeTransferNotices[0].FromName.str());
  EXPECT_EQ(0x1234, r.TimeTransferNotices[0].Amount);
  EXPECT_EQ("Zed", r.TimeTransferNotices[14].FromName.str());
  EXPECT_EQ(65535, r.TimeTransferNotices[14].Amount);
  EXPECT_TRUE(r.TimeTransferNotices[1].FromName.empty());
  EXPECT_TRUE(r.Deleted);
  EXPECT_EQ(-7, r.KBytesTransferredToday);
  EXPECT_EQ("Bo", r.KBytesTransferNotices[0].FromName.str());
  EXPECT_EQ(500, r.KBytesTransferNotices[0].Amount);
  EXPECT_EQ("Kay", r.KBytesTransferNotices[8].FromName.str());
  EXPECT_EQ(9, r.KBytesTransferNotices[8].Amount);
  EXPECT_EQ(0x0123456789ABCDEFu, r.LastAutoDeposit.Claim);
  EXPECT_EQ(4321, r.LastAutoDeposit.Line);

  std::array<uint8_t, 1000> encoded;
  // Filled with a value that differs from the zeros of the image, so a byte the encoder fails to
  // write makes the comparison fail.
  encoded.fill(0xAA);
  EncodeAccount(r, encoded.data());
  EXPECT_EQ(image, encoded);
}

// A length of 65 exceeds the 35 characters a name can hold, so the decoder has to cut it and not
// read on into the balances that start at 36.
TEST(AccountRecordCodec, MeaninglessBytesAreIgnoredAndLongLengthsCut) {
  std::array<uint8_t, 1000> image;
  image.fill(0x41);  // 'A' everywhere: text lengths of 65, reserved bytes set
  image[632] = 0;
  AccountRecord r = DecodeAccount(image.data());
  EXPECT_EQ(std::string(35, 'A'), r.AccountName.str());
  EXPECT_FALSE(r.Deleted);
  // Bytes after a text's length and the reserved tail are written as zeros; the
  // stamp of the last automatic deposit before that tail goes back as it was read.
  r.AccountName = "Al";
  std::array<uint8_t, 1000> out;
  EncodeAccount(r, out.data());
  EXPECT_EQ(2, out[0]);
  // The first position after the two letters of the new name. It held an 'A' before, and no
  // remains of the longer text may reach the file.
  EXPECT_EQ(0, out[3]);
  for (int i = 977; i < 989; ++i) EXPECT_EQ(0x41, out[i]) << i;
  for (int i = 989; i < 1000; ++i) EXPECT_EQ(0, out[i]) << i;
}

// One record is decoded into twice, first from a full image and then from a nearly empty one.
// Whatever the second decoding failed to reset would show up when the record is encoded again and
// compared with the second image.
TEST(AccountRecordCodec, DecodingIntoAUsedRecordLeavesNothingOfTheOldOne) {
  AccountRecord full;
  full.AccountName = "Peter Brown";
  full.TimeBalance = 9;
  full.Deleted = true;
  full.TimeTransferNotices[2].FromName = "Jane Doe";
  full.TimeTransferNotices[2].Amount = 4;
  full.KBytesTransferNotices[0].FromName = "Al";
  full.KBytesTransferNotices[0].Amount = 5;
  std::array<uint8_t, 1000> image;
  EncodeAccount(full, image.data());
  AccountRecord reused;
  DecodeAccountInto(image.data(), &reused);
  // Proves that the record really held the old notice; without it the checks after the second
  // decoding could pass on a record that was never filled.
  EXPECT_EQ("Jane Doe", reused.TimeTransferNotices[2].FromName.str());

  AccountRecord plain;
  plain.AccountName = "Al";
  EncodeAccount(plain, image.data());
  DecodeAccountInto(image.data(), &reused);
  std::array<uint8_t, 1000> again;
  EncodeAccount(reused, again.data());
  EXPECT_EQ(image, again);
  EXPECT_TRUE(reused.TimeTransferNotices[2].FromName.empty());
  EXPECT_EQ(0, reused.KBytesTransferNotices[0].Amount);
  EXPECT_FALSE(reused.Deleted);
}

TEST(ConfigRecordCodec, FieldsSitAtTheirOffsets) {
  std::array<uint8_t, 1000> image{};
  PutText(image.data(), 0, "C:\\BBS\\");
  PutText(image.data(), 70, "D:\\EXT\\");
  // 65000, like 40000 and 50000 further down, lies above 32767 and so shows that the field is read
  // as unsigned, while the -1 at 215 shows a signed one.
  Put16(image.data(), 140, 65000);
  PutText(image.data(), 142, "Brackwater Savings");
  image[212] = 7;
  Put16(image.data(), 213, 60);
  Put16(image.data(), 215, static_cast<uint16_t>(-1));
  Put16(image.data(), 217, 30);
  const uint8_t colours[] = {14, 1, 15, 11, 2, 9};
  for (int i = 0; i < 6; ++i) image[219 + i] = colours[i];
  image[225] = 10;
  image[226] = 20;
  Put16(image.data(), 227, 100);
  Put16(image.data(), 229, 3);
  Put16(image.data(), 231, 200);
  Put16(image.data(), 233, 250);
  Put16(image.data(), 235, 40000);
  Put16(image.data(), 237, 50000);
  // Bytes 239 to 242 before this field are reserved and stay zero in the image, and EncodeConfig
  // has to write them as zeros too.
  Put16(image.data(), 243, 77);

  BankConfigRecord c = DecodeConfig(image.data());
  EXPECT_EQ("C:\\BBS\\", c.DropFileDirectory.str());
  EXPECT_EQ("D:\\EXT\\", c.ExtFileDirectory.str());
  EXPECT_EQ(65000, c.MinSecurity);
  EXPECT_EQ("Brackwater Savings", c.BankTitle.str());
  EXPECT_EQ(7, c.InactivityMinutes);
  EXPECT_EQ(60, c.MaxTimeDeposit);
  EXPECT_EQ(-1, c.MaxTimeWithdraw);
  EXPECT_EQ(30, c.MaxTimeTransfer);
  EXPECT_EQ(14, c.LabelColour);
  EXPECT_EQ(1, c.MenuBackColour);
  EXPECT_EQ(15, c.KeyColour);
  EXPECT_EQ(11, c.ValueColour);
  EXPECT_EQ(2, c.ValueBackColour);
  EXPECT_EQ(9, c.RuleColour);
  EXPECT_EQ(10, c.MinMinutesToEnter);
  EXPECT_EQ(20, c.MinMinutesBeforeDeposit);
  EXPECT_EQ(100, c.MaxKBytesPurchase);
  EXPECT_EQ(3, c.MinutesPerKByte);
  EXPECT_EQ(200, c.MaxKBytesDeposit);
  EXPECT_EQ(250, c.MaxKBytesWithdraw);
  EXPECT_EQ(40000, c.MaxTimeBalance);
  EXPECT_EQ(50000, c.MaxKBytesBalance);
  EXPECT_EQ(77, c.MaxKBytesTransfer);

  std::array<uint8_t, 1000> encoded;
  encoded.fill(0xAA);
  EncodeConfig(c, encoded.data());
  EXPECT_EQ(image, encoded);
}

// The field table is the record's layout: in record order, no field overlapping the
// next, every byte from 0 to 244 covered except the reserved 239..242, and the
// ranges those of the types and colours.
TEST(ConfigRecordCodec, FieldTableCoversTheRecord) {
  // For each byte of the record, the index of the field that covers it, or -1 while none does.
  std::array<int, 1000> owner;
  owner.fill(-1);
  int at = 0, index = 0;
  for (const ConfigField& f : ConfigFields()) {
    SCOPED_TRACE(f.Name);
    // Offsets may leave a gap but may not go back. The loop over the bytes at the end decides
    // which gaps are allowed.
    EXPECT_GE(f.Offset, at);
    // A text's Max counts characters, so its length byte comes on top: 69 + 1 = 70 bytes.
    const int size = f.Type == ConfigFieldType::kText ? f.Max + 1
                     : f.Type == ConfigFieldType::kByte ? 1
                                                        : 2;
    for (int i = 0; i < size; ++i) {
      EXPECT_EQ(-1, owner[f.Offset + i]);
      owner[f.Offset + i] = index;
    }
    at = f.Offset + size;
    ++index;
    // Comparing addresses shows that the lookup returns the table's own entry and that no earlier
    // field has the same name.
    EXPECT_EQ(&f, FindConfigField(f.Name));
    if (f.Kind == ConfigValueKind::kChoice) {
      // A choice's number names one of its names, which the table lists.
      ASSERT_NE(nullptr, f.Choices);
      // Max is itself a valid choice, so a field needs Max + 1 names.
      for (int32_t n = 0; n <= f.Max; ++n) EXPECT_NE(nullptr, f.Choices[n]);
      EXPECT_LT(f.Max, 255);
      continue;
    }
    // The kind is asked before the type: a colour is stored in a byte, yet its range ends at 15 or
    // 7 and not at 255. A new kind with a narrower range needs its own branch ahead of the types.
    const int32_t wantMax = f.Kind == ConfigValueKind::kForeground   ? 15
                            : f.Kind == ConfigValueKind::kBackground ? 7
                            : f.Type == ConfigFieldType::kText      ? 69
                            : f.Type == ConfigFieldType::kByte      ? 255
                            : f.Type == ConfigFieldType::kWord      ? 65535
                                                                    : 32767;
    EXPECT_EQ(wantMax, f.Max);
    EXPECT_EQ(f.Type == ConfigFieldType::kInteger ? -32768 : 0, f.Min);
  }
  EXPECT_EQ(27u, ConfigFields().size());
  for (int b = 0; b < 1000; ++b) {
    // The table reaches to byte 248: the one-byte choices at 245 to 248 have to be covered as
    // well, and the reserved tail starts at 249.
    const bool reserved = (b >= 239 && b <= 242) || b >= 249;
    EXPECT_EQ(reserved, owner[b] == -1) << "byte " << b;
  }
  // Names are found whatever their case, but only whole: the same name without its last letter
  // finds nothing.
  EXPECT_NE(nullptr, FindConfigField("minsecurity"));
  EXPECT_EQ(nullptr, FindConfigField("MinSecurit"));
}

// Unlike EncodeConfig, which clears them, EncodeConfigFields writes over an existing image and
// must keep the reserved bytes as they are, here 0xAA.
TEST(ConfigRecordCodec, FieldsAloneLeaveTheReservedBytes) {
  std::array<uint8_t, 1000> image;
  image.fill(0xAA);
  BankConfigRecord c;
  c.BankTitle = "Bank";
  c.MaxKBytesTransfer = -2;
  EncodeConfigFields(c, image.data());
  EXPECT_EQ(4, image[142]);
  EXPECT_EQ(0, image[147]);  // the text's unused positions are cleared
  EXPECT_EQ(0xFE, image[243]);
  EXPECT_EQ(0xFF, image[244]);
  EXPECT_EQ(0, image[245]);  // the choices of the host: the first of each
  // Covers the whole gap at 239 to 242, the first byte after the last field, and the far end of
  // the record.
  for (int b : {239, 240, 241, 242, 249, 600, 999}) EXPECT_EQ(0xAA, image[b]) << b;
}

TEST(BankBookEntryCodec, FieldsSitAtTheirOffsets) {
  std::array<uint8_t, 100> image{};
  PutText(image.data(), 0, "Jane Doe");
  PutText(image.data(), 36, "11-06-91");
  PutText(image.data(), 45, "10:30");
  // The amounts put minutes before kilobytes, while the balances at 76 and 80 have them the other
  // way round. The two values of a pair have the same width, so a swap would show in nothing but
  // the numbers.
  Put16(image.data(), 51, static_cast<uint16_t>(-15));
  Put16(image.data(), 53, 250);
  PutText(image.data(), 55, "T Xfer: John Smith");
  Put32(image.data(), 76, 1200);  // kilobytes first
  Put32(image.data(), 80, static_cast<uint32_t>(-3));
  Put16(image.data(), 84, static_cast<uint16_t>(-4242));

  BankBookEntry e = DecodeBankBookEntry(image.data());
  EXPECT_EQ("Jane Doe", e.EntryName.str());
  EXPECT_EQ("11-06-91", e.EntryDate.str());
  EXPECT_EQ("10:30", e.EntryTime.str());
  EXPECT_EQ(-15, e.TimeAmount);
  EXPECT_EQ(250, e.KBytesAmount);
  EXPECT_EQ("T Xfer: John Smith", e.Description.str());
  EXPECT_EQ(1200, e.KBytesBalanceAfter);
  EXPECT_EQ(-3, e.TimeBalanceAfter);
  EXPECT_EQ(-4242, e.EntryDayNumber);

  std::array<uint8_t, 100> encoded;
  // The entry's fields end at byte 85; the fill makes sure that the encoder also clears the 14
  // bytes after them.
  encoded.fill(0xAA);
  EncodeBankBookEntry(e, encoded.data());
  EXPECT_EQ(image, encoded);
}

}  // namespace
