#include "zuzidudo/block_email.h"

#include <algorithm>

namespace {

constexpr size_t kMaxNameWords = 16;

int32_t LastPos(const TBlock& b, char c) {
  for (uint32_t i = b.length; i > 0; --i)
    if (b.first[i - 1] == c) return int32_t(i - 1);
  return -1;
}

}  // namespace

void ParseMailbox(const TBlock& text, TMailbox& mb) {
  mb = TMailbox();
  TBlock t = text;
  if (!t.first) t.length = 0;
  BlockTrim(t);
  mb.whole = t;
  if (BlockIsEmpty(t)) return;
  bool split = false;
  const char last = t.first[t.length - 1];
  if (last == ')') {
    const int32_t open = LastPos(t, '(');
    if (open >= 0) {
      mb.name = MakeBlock(t.first + open + 1, t.length - uint32_t(open) - 2);
      mb.address = MakeBlock(t.first, uint32_t(open));
      split = true;
    }
  } else if (last == '>') {
    const int32_t open = LastPos(t, '<');
    if (open >= 0) {
      mb.flags |= mbAngleBrackets;
      TBlock after = MakeBlock(t.first + open + 1, t.length - uint32_t(open) - 1);
      const int32_t close = BlockPosChar(after, '>');
      mb.address = MakeBlock(after.first, close >= 0 ? uint32_t(close) : after.length);
      mb.name = MakeBlock(t.first, uint32_t(open));
      split = true;
    }
  }
  if (split) {
    BlockTrim(mb.address);
    if (!BlockIsEmailAddress(mb.address)) {
      TBlock n = mb.name;
      BlockTrim(n);
      if (BlockIsEmpty(n)) mb.name = mb.address;
      mb.address = TBlock();
    }
  } else if (BlockIsEmailAddress(t)) {
    mb.address = t;
  } else {
    mb.name = t;
  }
  for (int guard = 0; guard < 64 && mb.address.length; ++guard) {
    if (!BlockStripQuotes(mb.address)) break;
  }
  BlockTrimToClass(mb.address, ccLocalPart);
  if (BlockStripQuotes(mb.name)) mb.flags |= mbQuotedName;
  BlockTrim(mb.name);
  mb.relation = NameAddressRelation(mb);
}

std::string MailboxShape(const TMailbox& mb) {
  std::string s;
  if (mb.flags & mbQuotedName) s += 'q';
  if (!BlockIsEmpty(mb.name)) {
    const TBlock local = BlockLocalPart(mb.address);
    if (BlockStartsWith(mb.name, "undisclosed-recipients:")) {
      s += 'u';
    } else if (mb.relation > 0) {
      s += 's';
    } else if (!BlockIsEmpty(local) && BlockSameBlock(mb.name, local) && BlockIsCapitalized(mb.name) &&
               !BlockIsCapitalized(local)) {
      s += 'f';
    } else {
      TBlock rest = mb.name, word;
      size_t words = 0;
      while (rest.length && words < 64) {
        BlockNextSpaceToken(rest, word);
        if (BlockIsEmpty(word)) continue;
        ++words;
        if (BlockIsLowerFolded(word)) s += 'l';
        else if (BlockIsCapitalized(word)) s += 'c';
        else if (BlockIsUpperFolded(word)) s += 'u';
        else s += 'w';
      }
    }
  }
  if (!BlockIsEmpty(mb.address)) s += (mb.flags & mbAngleBrackets) ? 'b' : 'e';
  return s;
}

void ParseAddressList(const TBlock& text, TMbArray& list, std::string& shape) {
  shape.clear();
  TBlock rest = text;
  if (!rest.first) rest.length = 0;
  bool firstItem = true;
  while (rest.length) {
    TBlock item = BlockCutAtCharUnquoted(rest, ',');
    BlockTrim(item);
    if (BlockIsEmpty(item)) continue;
    TMailbox mb;
    ParseMailbox(item, mb);
    list.push_back(mb);
    if (!firstItem) shape += ',';
    shape += MailboxShape(mb);
    firstItem = false;
  }
}

int32_t NameAddressRelation(const TMailbox& mb) {
  const TBlock& name = mb.name;
  if (BlockIsEmpty(name) || BlockIsEmpty(mb.address)) return 0;
  const int32_t at = BlockPosChar(mb.address, '@');
  const TBlock local = MakeBlock(mb.address.first, at >= 0 ? uint32_t(at) : mb.address.length);
  if (BlockSameBlock(name, local)) return 0;
  {
    TBlock stem = local;
    BlockTrimRightClass(stem, ccDigit | ccDot | ccDash);
    if (stem.length <= 1) return 0;
  }
  if (BlockContainsBlock(name, mb.address)) return 0;
  std::vector<TBlock> words;
  TBlock rest = name, word;
  while (rest.length && words.size() < kMaxNameWords) {
    BlockNextToken(rest, word, ccBlank | ccDash | ccPunct);
    if (!BlockIsEmpty(word)) words.push_back(word);
  }
  if (words.size() < 2) return 0;
  const uint32_t n = local.length;
  for (size_t i = 0; i < words.size(); ++i) {
    for (size_t j = i + 1; j < words.size(); ++j) {
      const TBlock& a = words[i];
      const TBlock& b = words[j];
      const uint32_t pa = BlockCommonPrefix(local, a).length;
      const uint32_t ea = BlockOverlapEnd(local, a).length;
      const uint32_t pb = BlockCommonPrefix(local, b).length;
      const uint32_t eb = BlockOverlapEnd(local, b).length;
      if ((n == pa + eb || n == pa + eb + 1) && pa + eb > 3) return 1;
      if ((n == pb + ea || n == pb + ea + 1) && pb + ea > 3) return 2;
      if (pb >= 4 && pb == b.length) return 3;
      if (pb >= 5) return 4;
      if (eb >= 4 && eb == b.length) return 5;
      if (n >= 3 && n <= 4 && pa > 0 && eb > 0 && pa + eb == n) return 6;
      if (n <= 4 && pb > 0 && ea > 0 && pb + ea == n && !(n == 2 && FoldLower[uint8_t(local.first[0])] == FoldLower[uint8_t(local.first[1])]))
        return 7;
      if (n == 3 && b.length > 2 && FoldLower[uint8_t(local.first[0])] == FoldLower[uint8_t(a.first[0])] &&
          FoldLower[uint8_t(local.first[1])] == FoldLower[uint8_t(b.first[0])] &&
          FoldLower[uint8_t(local.first[2])] == FoldLower[uint8_t(b.first[b.length - 1])])
        return 8;
    }
  }
  return 0;
}
