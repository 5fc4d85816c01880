// Every fixed place in the working memory, named once with its offset and
// size. Code that touches a fixed place names it from here; the checks at the
// end prove at compile time that places which must be apart do not overlap and
// that every sub-place lies inside the region it belongs to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/api/host_api.hpp"

namespace vh::memory_map {

struct Region {
  uint64_t offset;
  uint64_t size;
  constexpr uint64_t end() const { return offset + size; }
  constexpr bool contains(const Region& inner) const {
    return inner.offset >= offset && inner.end() <= end();
  }
  constexpr bool overlaps(const Region& other) const {
    return size != 0 && other.size != 0 && offset < other.end() && other.offset < end();
  }
};

inline constexpr Region kWholeMemory{0, kGuestMemorySize};
inline constexpr Region kBuiltInImage{0, kBuiltInImageSize};

// ---- Top-level regions, in address order -----------------------------------

// Zeroed before every request and every scheduled job.
inline constexpr Region kLowArea{0, 65'536};
// The service's declared settings: sixteen words, zero up to the header block.
inline constexpr Region kServiceManifestArea{65'536, 256};
// The four security header lines sent with every response.
inline constexpr Region kSecurityHeaderBlock{65'792, 256};
// The rest of the built-in image: the service host's own constants.
inline constexpr Region kServiceConstants{66'048, kBuiltInImageSize - 66'048};
// Every request starts here.
inline constexpr Region kReceiveBuffer{131'072, 16'384};
// The service host's fixed working buffers (intake, response, log, static, grant check).
inline constexpr Region kServiceWorkArea{147'456, 1'048'576 - 147'456};
// A request larger than the receive buffer is gathered here; also where an
// ordinary request's answer span starts.
inline constexpr Region kLargeRequestBuffer{1'048'576, 16'384 + 31'522'816};
// The application's own constants and state, up to the service area.
inline constexpr Region kApplicationArea{33'554'432, 68'009'984 - 33'554'432};
// The service host's bridge, crypto and database areas, to within 4 KiB of the end.
inline constexpr Region kServiceArea{68'009'984, kGuestMemorySize - 4'096 - 68'009'984};
// The last 4 KiB are never used.
inline constexpr Region kTopGuard{kGuestMemorySize - 4'096, 4'096};

// ---- Inside the low area ----------------------------------------------------

// The eleven words through which a request or job is handed to the application.
inline constexpr Region kRequestExchange{0, 88};
// An ordinary request's bytes are copied here for the application.
inline constexpr uint64_t kRequestBytesOffset = 88;

// ---- Inside the manifest ----------------------------------------------------

inline constexpr Region kServiceManifest{65'536, 16 * 8};
inline constexpr uint64_t manifest_word(uint64_t index) { return kServiceManifest.offset + 8 * index; }
// The one word the host writes on its own: the listening TCP port.
inline constexpr uint64_t kListenPortWord = manifest_word(11);
static_assert(kListenPortWord == 65'624);
// Written by the host before the application runs, in the zero padding after
// the manifest's sixteen words: 0 no TLS set-up ran, 1 TLS ready, 2 TLS set-up
// failed. The service start-up refuses to start on 2.
inline constexpr uint64_t kTlsStateWord = kServiceManifest.end();
inline constexpr uint64_t kTlsStateNone = 0;
inline constexpr uint64_t kTlsStateReady = 1;
inline constexpr uint64_t kTlsStateFailed = 2;
static_assert(kTlsStateWord + 8 <= kServiceManifestArea.end());

// ---- Inside the service host's work area ---------------------------------------

// The main loop's state for the life of the process and one intake's results:
// sixteen words (see service/host_state.hpp).
inline constexpr Region kServiceHostState{kServiceWorkArea.offset, 128};
// One text at a time: the address line, the posture text, an intake refusal
// text, a 429 body or a refusal reason.
inline constexpr Region kMessageArea{kServiceHostState.end(), 4'096};
// The one extra header line of a response the service host builds.
inline constexpr Region kHostLineArea{kMessageArea.end(), 4'096};
// What send_response sends: eight words.
inline constexpr Region kResponseDescriptor{kHostLineArea.end(), 64};
// The response's HttpMessage with 48 header slots.
inline constexpr Region kResponseMessage{kResponseDescriptor.end(), 2'048};
// The fixed names and values of a response head: Content-Type, Content-Length
// and its digits, Connection, the reason phrase.
inline constexpr Region kResponseFieldText{kResponseMessage.end(), 256};
// The response head is written here before it is sent.
inline constexpr Region kResponseHeadArea{kResponseFieldText.end(), 32'768};
// The number writers' scratch: 24 digit bytes and the ok byte.
inline constexpr Region kDecimalScratch{kResponseHeadArea.end(), 32};
// Where trim_span leaves its result.
inline constexpr Region kTrimmedSpan{kDecimalScratch.end(), 16};
// What a client still sends after a refusal is read here and discarded.
inline constexpr Region kDrainScratch{kTrimmedSpan.end(), 65'536};

// ---- The scheduler's places in the service host's work area ------------------

// One block of its own, clear of the buffers at the work area's start; it lies
// above the low area, so it lasts for the life of the process.
inline constexpr Region kSchedulerBlock{327'680, 4'096};
// The schedule set: a count word and the one ScheduleEntry {name length, cron
// length, 48-byte name, 64-byte cron text}.
inline constexpr uint64_t kScheduleEntrySize = 8 + 8 + 48 + 64;
inline constexpr uint64_t kScheduleCapacity = 1;
inline constexpr Region kScheduleSet{kSchedulerBlock.offset, 8 + kScheduleCapacity * kScheduleEntrySize};
// The parsed CronSchedule of every entry, eight words each.
inline constexpr Region kScheduleCrons{kScheduleSet.end(), kScheduleCapacity * 64};
// Tick state: started, then the minute of the last tick that read the clock.
inline constexpr Region kSchedulerTickState{kScheduleCrons.end(), 16};
// One look-up's FireTime and its status byte; one clock reading.
inline constexpr Region kSchedulerFireTime{kSchedulerTickState.end(), 16};
inline constexpr Region kSchedulerStatus{kSchedulerFireTime.end(), 8};
inline constexpr Region kSchedulerClockWord{kSchedulerStatus.end(), 8};
// The two texts of the start line, "schedule " and " started" LF.
inline constexpr Region kSchedulerLeadText{kSchedulerClockWord.end(), 16};
inline constexpr Region kSchedulerTailText{kSchedulerLeadText.end(), 16};
// Where the start line is assembled.
inline constexpr Region kSchedulerLine{kSchedulerTailText.end(), 128};

// ---- Inside the service work area: client identification, static files and
// the grant list. One block at the end of the work area, apart from the intake
// and response buffers below it; every place in it lives for the whole process.

inline constexpr Region kClientStaticGrantBlock{kServiceWorkArea.end() - 655'360, 655'360};
// The next region after r, its start raised to a multiple of align.
constexpr Region region_after(const Region& r, uint64_t size, uint64_t align = 8) {
  return {(r.end() + align - 1) / align * align, size};
}
// The per-client token buckets (128 entries of eight words) and the use counter
// beside them; outside the low area, so they persist across requests.
inline constexpr uint64_t kRateLimitEntryCount = 128;
inline constexpr uint64_t kRateLimitEntrySize = 64;
inline constexpr Region kRateLimitTable{kClientStaticGrantBlock.offset,
                                        kRateLimitEntryCount * kRateLimitEntrySize};
inline constexpr Region kRateLimitUseCounter = region_after(kRateLimitTable, 8);
// The current request's client: key_hi, key_lo, loopback.
inline constexpr Region kClientKey = region_after(kRateLimitUseCounter, 24);
// The chosen X-Forwarded-For element, as a byte span.
inline constexpr Region kForwardedElement = region_after(kClientKey, 16);
// The groups read from one side of an IPv6 text, and the assembled address.
inline constexpr Region kIpv6GroupSlots = region_after(kForwardedElement, 8 * 8);
inline constexpr Region kIpv6AddressSlots = region_after(kIpv6GroupSlots, 8 * 8);
// An IPv6 text whose dotted IPv4 tail is rewritten as two hex groups:
// at most 40 bytes of prefix and 9 of "HHHH:HHHH".
inline constexpr uint64_t kIpv6RewritePrefixMax = 40;
inline constexpr Region kIpv6RewriteArea = region_after(kIpv6AddressSlots, 56);
// The accepted grants: a count word, then each grant's length and bytes.
inline constexpr Region kGrantList = region_after(kIpv6RewriteArea, 16'384);
// The static responder's decoded name, content type text (at most 39 bytes,
// then its known flag), store request and response head.
inline constexpr Region kStaticDecodedName = region_after(kGrantList, 400);
inline constexpr Region kStaticContentType = region_after(kStaticDecodedName, 48);
inline constexpr Region kStaticStoreRequest = region_after(kStaticContentType, 144);
inline constexpr Region kStaticResponseHead = region_after(kStaticStoreRequest, 1'024);
// The static store's reply: a file is served only when its whole reply fits.
inline constexpr Region kStaticReply = region_after(kStaticResponseHead, 600'000);

// ---- Inside the large-request buffer: the grant check's scratch ----------------
// The grant check runs once, first in the start-up, before any request exists;
// nothing is gathered in the large-request buffer until then, so the check's
// transient buffers lie at its start and are simply left behind.

inline constexpr Region kGrantReply{kLargeRequestBuffer.offset, 65'536};
inline constexpr Region kGrantStoreRequest = region_after(kGrantReply, 16 + 128);
inline constexpr Region kGrantComputedDigest = region_after(kGrantStoreRequest, 32);
inline constexpr Region kGrantShaWork = region_after(kGrantComputedDigest, 288);
inline constexpr Region kGrantHeapDescriptor = region_after(kGrantShaWork, 16);
inline constexpr Region kGrantJsonParser = region_after(kGrantHeapDescriptor, 88);
inline constexpr Region kGrantStatus = region_after(kGrantJsonParser, 8);
// The member key looked up.
inline constexpr Region kGrantKeyText = region_after(kGrantStatus, 8);
inline constexpr Region kGrantHeapRegion = region_after(kGrantKeyText, 200'000);

// ---- Inside the service constants: the grant file ------------------------------
// Its name as a name record (length word, then the name zero-filled to 8) and
// the SHA-256 of the grant file the program was built with, at the end of the
// constants, apart from everything else there.
inline constexpr Region kGrantBuiltInDigest{kServiceConstants.end() - 32, 32};
inline constexpr Region kGrantNameRecord{kGrantBuiltInDigest.offset - 32, 32};

// ---- Inside the application area --------------------------------------------

// The request entry's own state: its HttpMessage of 48 slots (1,664 bytes)
// and the parser's complete flag.
inline constexpr Region kRequestEntryMessage{kApplicationArea.offset, 1'664};
inline constexpr Region kRequestEntryFlag{kRequestEntryMessage.end(), 8};

// ---- The log service's places in the service host's work area ---------------

// One block in the middle of the work area, clear of the intake and response
// buffers at its start and of the buffers that fill its end. Used by the log
// service alone.
inline constexpr Region kLogWorkBlock{262'144, 49'152};
// LogControl: record count, rotation threshold, name length, the 64-byte name.
inline constexpr Region kLogControl{kLogWorkBlock.offset, 96};
// LogChainState: key length, previous tag length, restart flag, the tag.
inline constexpr Region kLogChainStateArea{kLogControl.end(), 64};
// The log key, read with a capacity of 255 and zeroed after every use.
inline constexpr Region kLogKeyArea{kLogChainStateArea.end(), 256};
// The chain tag's scratch, zeroed after every line.
inline constexpr Region kLogChainScratch{kLogKeyArea.end(), 8'192};
// The ByteBuffer record over the file's bytes (kLogFileData).
inline constexpr Region kLogFileBufferRecord{kLogChainScratch.end(), 32};
// The service's own phrase texts and the rotated file's name.
inline constexpr Region kLogPhrases{kLogFileBufferRecord.end(), 512};
inline constexpr Region kLogRotatedName{kLogPhrases.end(), 72};
// The clock reading, the CivilDate of the timestamp and the appends' status byte.
inline constexpr Region kLogClockReading{kLogRotatedName.end(), 8};
inline constexpr Region kLogCivilDate{kLogClockReading.end(), 24};
inline constexpr Region kLogStatus{kLogCivilDate.end(), 8};
// Room for 64 LogRecords of 504 bytes each.
inline constexpr Region kLogRecords{kLogStatus.end(), 64 * 504};

// The log service's file buffer and its store request and reply areas: too
// large for the service host's work area beside the other buffers there, so
// lent from the top of the application area, which the application leaves
// unused, and away from every request and answer span.
inline constexpr Region kLogFileBlock{kApplicationArea.end() - 614'400, 614'400};
// The whole of "app.log" while a call works on it.
inline constexpr Region kLogFileData{kLogFileBlock.offset, 200'000};
// One StoreRequest: a whole-file write with its name and words.
inline constexpr Region kLogStoreRequestArea{kLogFileData.end(), 220'000};
// One StoreReply: the two words and the largest file the service reads.
inline constexpr Region kLogStoreReplyArea{kLogStoreRequestArea.end(), 16 + 191'808};


inline constexpr Region kCryptoRequestArea{33'705'984, 2'048};
inline constexpr Region kCryptoReplyArea{33'708'032, 512};

// The part of the framework's request state that the service calls use: the
// scratch ByteBuffer record, the status byte of miscellaneous appends, and the
// scratch buffer's 400-byte area, which the log call re-binds and clears.
inline constexpr Region kRequestStateScratch{33'710'080, 512};
inline constexpr Region kRequestScratchBuffer{kRequestStateScratch.offset, 24};
inline constexpr Region kRequestStatusByte{kRequestScratchBuffer.end(), 8};
inline constexpr Region kRequestScratchArea{kRequestStatusByte.end(), 400};

// The query kit's one QueryRequest area and the application's one result
// buffer: every statement's QueryResult lands here and overwrites the last.
inline constexpr Region kQueryRequestArea{33'751'040, 65'536};
inline constexpr Region kQueryResultBuffer{33'816'576, 262'144};

// ---- Inside the service area --------------------------------------------------

// The crypto routines' working area, handed to them as a memory of its own.
inline constexpr Region kCryptoWindow{kServiceArea.offset, 131'072};

// The database bridge and its neighbours, in this order after the window.
// One DbSlot per catalog (0 read, 1 write): {failed, statement index}.
inline constexpr uint64_t kDbSlotSize = 16;
inline constexpr Region kDbSlots = region_after(kCryptoWindow, 2 * kDbSlotSize);
// The crypto service's request length, response length and state.
inline constexpr Region kCryptoServiceState = region_after(kDbSlots, 3 * 8);
// Maximum plaintext parameter, then maximum plaintext cell.
inline constexpr Region kPlaintextLimits = region_after(kCryptoServiceState, 2 * 8);
inline constexpr uint64_t kMaxPlaintextParameterWord = kPlaintextLimits.offset;
inline constexpr uint64_t kMaxPlaintextCellWord = kPlaintextLimits.offset + 8;
// The six encrypted columns: {table-name length, column-name length, table name, column name}.
inline constexpr uint64_t kEncryptedColumnEntrySize = 8 + 8 + 64 + 64;
inline constexpr uint64_t kEncryptedColumnCount = 6;
inline constexpr Region kEncryptedColumnRegistry =
    region_after(kPlaintextLimits, kEncryptedColumnCount * kEncryptedColumnEntrySize);
// Per catalog and statement index below 4,096: {p, c, 8 pairs of {position, column}}.
inline constexpr uint64_t kCryptoMapStatements = 4'096;
inline constexpr uint64_t kCryptoMapPairs = 8;
inline constexpr uint64_t kCryptoMapEntrySize = 8 + 8 + kCryptoMapPairs * 16;
inline constexpr Region kQueryCryptoMap =
    region_after(kEncryptedColumnRegistry, 2 * kCryptoMapStatements * kCryptoMapEntrySize);
// The rewritten QueryRequest of the current statement, and the QueryResult as
// the channel answered it; both catalogs share them.
inline constexpr Region kDbExecBuffer = region_after(kQueryCryptoMap, 1'048'576, 4'096);
inline constexpr Region kDbReplyBuffer = region_after(kDbExecBuffer, 1'048'576, 4'096);
// The crypto service's pending request and waiting reply (4,200 bytes cleared each).
inline constexpr Region kCryptoRequestBuffer = region_after(kDbReplyBuffer, 4'200);
inline constexpr Region kCryptoResponseBuffer = region_after(kCryptoRequestBuffer, 4'200);

// Fields inside the crypto window, as offsets from the window's start.
namespace crypto_window {
inline constexpr uint64_t kOperation = 0;
inline constexpr uint64_t kPasswordLength = 8;
inline constexpr uint64_t kIterations = 16;
inline constexpr uint64_t kTableNameLength = 24;
inline constexpr uint64_t kColumnNameLength = 32;
inline constexpr uint64_t kInputLength = 40;
inline constexpr uint64_t kStoredHashLength = 48;
inline constexpr uint64_t kStatusByte = 56;
inline constexpr uint64_t kMatch = 64;
inline constexpr uint64_t kNeedsRehash = 72;
inline constexpr Region kPassword{80, 1'024};
inline constexpr Region kTableName = region_after(kPassword, 64);
inline constexpr Region kColumnName = region_after(kTableName, 64);
inline constexpr Region kStoredHash = region_after(kColumnName, 256);
inline constexpr Region kColumnInput = region_after(kStoredHash, 4'200);
inline constexpr Region kOutput = region_after(kColumnInput, 6'100);
inline constexpr Region kWorkerScratch = region_after(kOutput, 4'200);
inline constexpr Region kKeyText = region_after(kWorkerScratch, 255);
inline constexpr Region kKey = region_after(kKeyText, 32);
inline constexpr Region kNonce = region_after(kKey, 12);
inline constexpr Region kAdditionalData = region_after(kNonce, 151);
inline constexpr Region kSealedBlock = region_after(kAdditionalData, 4'200);
inline constexpr Region kFixedTexts = region_after(kSealedBlock, 15 + 3 + 22);
// The three fixed texts, rewritten before every use of the worker: the
// password-hash prefix, the stored-value prefix and the additional-data label.
inline constexpr Region kHashPrefixText{kFixedTexts.offset, 15};
inline constexpr Region kSealedPrefixText{kHashPrefixText.end(), 3};
inline constexpr Region kAadLabelText{kSealedPrefixText.end(), 22};
// The worker's own areas: the salt, the derived or decoded stored hash, the
// hash recomputed for a check, and the canonical re-encoding of a segment.
inline constexpr Region kSalt = region_after(kFixedTexts, 64);
inline constexpr Region kHash = region_after(kSalt, 64);
inline constexpr Region kRecomputedHash = region_after(kHash, 64);
inline constexpr Region kReencoding = region_after(kRecomputedHash, 200);
// What the crypto service clears after a password request: every length word,
// the password, the names and the stored hash, and the head of the output.
inline constexpr uint64_t kRequestFieldsWipeBytes = 2'000;
inline constexpr uint64_t kOutputHeadWipeBytes = 200;
// What the bridge clears after a sealed or opened value, and after a refusal:
// the input and the output behind it, and the table and column names.
inline constexpr uint64_t kInputWipeBytes = 4'300;
inline constexpr uint64_t kOutputWipeBytes = 6'100;
inline constexpr uint64_t kNamesWipeBytes = 240;
}  // namespace crypto_window

// ---- Compile-time checks ------------------------------------------------------

template <size_t N>
constexpr bool all_apart(const std::array<Region, N>& regions) {
  for (size_t i = 0; i < N; ++i)
    for (size_t j = i + 1; j < N; ++j)
      if (regions[i].overlaps(regions[j])) return false;
  return true;
}

template <size_t N>
constexpr bool all_inside(const Region& outer, const std::array<Region, N>& regions) {
  for (const Region& r : regions)
    if (!outer.contains(r)) return false;
  return true;
}

inline constexpr std::array kTopLevel{
    kLowArea,          kServiceManifestArea, kSecurityHeaderBlock, kServiceConstants,
    kReceiveBuffer,    kServiceWorkArea,     kLargeRequestBuffer,  kApplicationArea,
    kServiceArea,      kTopGuard};
static_assert(all_apart(kTopLevel), "top-level regions overlap");
static_assert(all_inside(kWholeMemory, kTopLevel), "a region runs past the working memory");
static_assert(kLargeRequestBuffer.end() == 32'587'776 && kLargeRequestBuffer.end() <= kApplicationArea.offset);
static_assert(all_inside(kBuiltInImage, std::array{kServiceManifestArea, kSecurityHeaderBlock, kServiceConstants}));
static_assert(kServiceConstants.end() == kBuiltInImageSize);

static_assert(all_inside(kLowArea, std::array{kRequestExchange}));
static_assert(all_inside(kServiceWorkArea, std::array{kSchedulerBlock}));
static_assert(all_apart(std::array{kSchedulerBlock, kServiceHostState, kMessageArea, kHostLineArea,
                                   kResponseDescriptor, kResponseMessage, kResponseFieldText,
                                   kResponseHeadArea, kDecimalScratch, kTrimmedSpan,
                                   kDrainScratch}));
static_assert(all_inside(kSchedulerBlock,
                         std::array{kScheduleSet, kScheduleCrons, kSchedulerTickState,
                                    kSchedulerFireTime, kSchedulerStatus, kSchedulerClockWord,
                                    kSchedulerLeadText, kSchedulerTailText, kSchedulerLine}));
static_assert(kScheduleSet.offset % 8 == 0 && kScheduleCrons.offset % 8 == 0 &&
              kSchedulerFireTime.offset % 8 == 0);
static_assert(all_inside(kServiceManifestArea, std::array{kServiceManifest}));
static_assert(all_inside(kApplicationArea, std::array{kCryptoRequestArea, kCryptoReplyArea}));
static_assert(all_apart(std::array{kCryptoRequestArea, kCryptoReplyArea}));
static_assert(all_inside(kApplicationArea, std::array{kRequestStateScratch}));
static_assert(all_inside(kRequestStateScratch,
                         std::array{kRequestScratchBuffer, kRequestStatusByte, kRequestScratchArea}));
static_assert(all_apart(std::array{kRequestStateScratch, kCryptoRequestArea, kCryptoReplyArea,
                                   kQueryRequestArea, kQueryResultBuffer, kRequestEntryMessage,
                                   kRequestEntryFlag}));
static_assert(kRequestScratchBuffer.offset % 8 == 0);
static_assert(all_inside(kApplicationArea, std::array{kQueryRequestArea, kQueryResultBuffer}));
static_assert(all_apart(std::array{kCryptoRequestArea, kCryptoReplyArea, kQueryRequestArea, kQueryResultBuffer,
                                   kRequestEntryMessage, kRequestEntryFlag}));

inline constexpr std::array kServiceAreaRegions{
    kCryptoWindow,   kDbSlots,      kCryptoServiceState, kPlaintextLimits,     kEncryptedColumnRegistry,
    kQueryCryptoMap, kDbExecBuffer, kDbReplyBuffer,      kCryptoRequestBuffer, kCryptoResponseBuffer};
static_assert(all_inside(kServiceArea, kServiceAreaRegions), "a service-area region runs past its end");
static_assert(all_apart(kServiceAreaRegions), "service-area regions overlap");
static_assert(kCryptoWindow.offset == 68'009'984 && kCryptoWindow.size == 131'072);

namespace crypto_window {
inline constexpr Region kWindow{0, kCryptoWindow.size};
inline constexpr std::array kFields{kPassword, kTableName,  kColumnName, kStoredHash, kColumnInput,
                                    kOutput,   kWorkerScratch, kKeyText, kKey,        kNonce,
                                    kAdditionalData, kSealedBlock, kFixedTexts, kSalt,
                                    kHash,     kRecomputedHash, kReencoding};
static_assert(kNeedsRehash + 8 <= kPassword.offset);
static_assert(all_inside(kWindow, kFields), "a crypto-window field runs past the window");
static_assert(all_apart(kFields), "crypto-window fields overlap");
// The wipes stay inside the window and cover what they are meant to.
static_assert(kColumnInput.offset + kInputWipeBytes <= kWindow.end() && kInputWipeBytes >= kColumnInput.size);
static_assert(kTableName.offset + kNamesWipeBytes <= kColumnInput.offset && kNamesWipeBytes >= 128);
static_assert(kOutput.size == kOutputWipeBytes);
static_assert(kAadLabelText.end() == kFixedTexts.end());
static_assert(kStoredHash.end() <= kRequestFieldsWipeBytes && kRequestFieldsWipeBytes <= kWindow.end());
static_assert(kOutputHeadWipeBytes <= kOutput.size);
// A stored value too long for the column input runs on into the output.
static_assert(kOutput.offset == kColumnInput.end());
}  // namespace crypto_window
static_assert(all_inside(kServiceArea, std::array{kCryptoWindow}));
static_assert(all_inside(kServiceWorkArea,
                         std::array{kServiceHostState, kMessageArea, kHostLineArea,
                                    kResponseDescriptor, kResponseMessage, kResponseFieldText,
                                    kResponseHeadArea, kDecimalScratch, kTrimmedSpan,
                                    kDrainScratch}));
static_assert(all_apart(std::array{kServiceHostState, kMessageArea, kHostLineArea,
                                   kResponseDescriptor, kResponseMessage, kResponseFieldText,
                                   kResponseHeadArea, kDecimalScratch, kTrimmedSpan,
                                   kDrainScratch}));
static_assert(kResponseMessage.offset % 8 == 0 && kResponseDescriptor.offset % 8 == 0);
static_assert(all_inside(kApplicationArea,
                         std::array{kRequestEntryMessage, kRequestEntryFlag}));
static_assert(all_apart(std::array{kRequestEntryMessage, kRequestEntryFlag,
                                   kCryptoRequestArea, kCryptoReplyArea}));

static_assert(all_inside(kServiceWorkArea, std::array{kLogWorkBlock}));
inline constexpr std::array kLogWorkPlaces{
    kLogControl,   kLogChainStateArea, kLogKeyArea,      kLogChainScratch, kLogFileBufferRecord,
    kLogPhrases,   kLogRotatedName,    kLogClockReading, kLogCivilDate,    kLogStatus,
    kLogRecords};
static_assert(all_inside(kLogWorkBlock, kLogWorkPlaces), "a log place runs past its block");
static_assert(all_apart(kLogWorkPlaces), "log places overlap");
static_assert(kLogFileBufferRecord.offset % 8 == 0 && kLogRecords.offset % 8 == 0);
inline constexpr std::array kLogFilePlaces{kLogFileData, kLogStoreRequestArea, kLogStoreReplyArea};
static_assert(all_inside(kApplicationArea, std::array{kLogFileBlock}));
static_assert(all_inside(kLogFileBlock, kLogFilePlaces), "a log buffer runs past its block");
static_assert(all_apart(kLogFilePlaces), "log buffers overlap");
static_assert(all_apart(std::array{kLogFileBlock, kCryptoRequestArea, kCryptoReplyArea}));
static_assert(kLogFileData.offset % 8 == 0 && kLogStoreRequestArea.offset % 8 == 0 &&
              kLogStoreReplyArea.offset % 8 == 0);

inline constexpr std::array kClientStaticGrantPlaces{
    kRateLimitTable,    kRateLimitUseCounter, kClientKey,          kForwardedElement,
    kIpv6GroupSlots,    kIpv6AddressSlots,    kIpv6RewriteArea,    kGrantList,
    kStaticDecodedName, kStaticContentType,   kStaticStoreRequest, kStaticResponseHead,
    kStaticReply};
static_assert(all_inside(kServiceWorkArea, std::array{kClientStaticGrantBlock}));
static_assert(kDrainScratch.end() <= kClientStaticGrantBlock.offset);
static_assert(all_apart(std::array{kLogWorkBlock, kSchedulerBlock, kClientStaticGrantBlock}));
static_assert(all_inside(kClientStaticGrantBlock, kClientStaticGrantPlaces));
static_assert(all_apart(kClientStaticGrantPlaces));
static_assert(kClientStaticGrantBlock.offset % 8 == 0);
static_assert(kIpv6RewritePrefixMax + 9 <= kIpv6RewriteArea.size);
inline constexpr std::array kGrantScratch{
    kGrantReply,      kGrantStoreRequest, kGrantComputedDigest, kGrantShaWork, kGrantHeapDescriptor,
    kGrantJsonParser, kGrantStatus,       kGrantKeyText,        kGrantHeapRegion};
static_assert(all_inside(kLargeRequestBuffer, kGrantScratch));
static_assert(all_inside(kServiceConstants, std::array{kGrantNameRecord, kGrantBuiltInDigest}));
static_assert(all_apart(std::array{kGrantNameRecord, kGrantBuiltInDigest}));
static_assert(all_apart(kGrantScratch));
static_assert(kGrantHeapRegion.offset % 8 == 0);

// Every place of the service work area and of the application area against
// every other of its area, whoever added it.
static_assert(all_apart(std::array{kServiceHostState, kMessageArea, kHostLineArea,
                                   kResponseDescriptor, kResponseMessage, kResponseFieldText,
                                   kResponseHeadArea, kDecimalScratch, kTrimmedSpan, kDrainScratch,
                                   kLogWorkBlock, kSchedulerBlock, kClientStaticGrantBlock}),
              "service work-area places overlap");
static_assert(all_apart(std::array{kRequestEntryMessage, kRequestEntryFlag, kCryptoRequestArea,
                                   kCryptoReplyArea, kRequestStateScratch, kQueryRequestArea,
                                   kQueryResultBuffer, kLogFileBlock}),
              "application-area places overlap");

}  // namespace vh::memory_map
