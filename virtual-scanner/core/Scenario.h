// A scenario: which device the virtual scanner is and what it answers.
//
// A scenario file is a small text file, one statement per line, '#' starts a comment:
//
//   model ModelDA                 model name from product/models.tsv: USB IDs, strings, personality
//   name front-desk               device name in journals and control commands (default: file stem)
//   usb-id 0x1234:0x5678          other USB IDs (a foreign device: with "personality none")
//   personality hv|classic|none   command protocol (default: the model's)
//   manufacturer Some Text        USB strings (default: the model's); serial text
//   product Some Text
//   serial SN0001
//   serial-string empty           the serial string descriptor exists and holds no character (without
//                                 a serial text the device names no serial string)
//   bcd-device 0x0100
//   interrupt-endpoint yes|no     whether the interface has the interrupt-in endpoint
//   configuration 1|0             active configuration when attached (0 = not configured)
//   attached yes|no               whether vscan-run attaches it at start (else at "plug NAME")
//   inquiry-length 265            length of the inquiry block (page 0; default 265, classic 165 with
//                                 byte 4 the additional length)
//   inquiry-byte 0x59 10 ff ...   inquiry bytes from the offset on
//   inquiry-text 0x80 Some Text   inquiry bytes from the offset on: the text and a zero byte
//   inquiry-page 0xF0 <hex>       the answer to another inquiry page
//   nvm-version 1|2|classic       the device keeps a non-volatile record of that version (data type
//                                 0x69; tags 4 to 9 on 0x103 to 0x108, tags 11 and 12 of version 2
//                                 on 0x10A and 0x10B)
//   nvm MEMBER VALUE              a member of the record by its name (RollerCount 1200, SN VS0001);
//                                 on a classic device (after its model or personality) the 128-byte
//                                 classic block ("nvm-version classic"), written whole by SEND 0x85
//   read 0x60 <hex>               the data of reads of a data type (zero-padded to the length asked);
//                                 further "read" lines of the same type answer the following reads in
//                                 turn, the last one every read after it
//   read 0xD2 tag=11 <hex>        classic: the answer of READ 0xD2 (the general read) with that qualifier
//                                 (the tag); a SEND 0xD2 of a tag answers its later reads
//   imprinter [head]              an imprinter is fitted (with its print head): status (data type
//                                 0x200: byte 7 bit 0 present, bit 1 head; bytes 14 to 33 hold 0x10 to
//                                 0x23), information (0x201: 32-bit values 256, 1000, 2000, 3000, 4000
//                                 at bytes 3, 7, 11, 15, 19) and its data block (0x20B, zeros) answer
//   media-check <hex>             the data of media-check reads
//   button-report <hex>           an interrupt report queued at attach (8 bytes)
//
// The sheet feeder (without "sheets" the device has none: image reads answer "read 0x00" or no paper):
//   sheets N                      N sheets in the feeder (1 to 100000), each with a front and a rear page
//   sheet K OPTION...             options of sheet K (1-based, K <= N):
//     lines=N                     the sheet is N lines long: its pages end early when the window asks more
//     front=FILE rear=FILE        the page image from a PGM/PPM file (P5/P6, 8-bit; relative to the
//                                 scenario's folder), cut or padded with white to the window's width;
//                                 its pixels are the window's across, and down the page a window of
//                                 another resolution than across takes the file row under each line;
//                                 the sheet is as long as the file (unless lines= says otherwise): a
//                                 longer window's page ends at its last line
//     front="synth:KEYWORDS..."   the page from the synthetic page generator: its keywords (see
//     rear="synth:KEYWORDS..."    SynthPage.h) as synth-page takes them, separated by blanks, the
//                                 whole option in double quotes (front=synth:doc=a5 for one keyword).
//                                 The page is rendered at the window's resolution, pixels, lines and
//                                 depth (1 bitonal, 8/16 gray, 24/48 RGB; other depths as 8-bit gray,
//                                 one sample per byte of the line); with unlimited lines it is as long
//                                 as its own size. Its truth goes to the journal at the sheet's start.
//     end=eop|eof|eos             how its last page ends: end of page (default), end of file, end of session
//     blank                       the first image read of each page reports blank paper (of the
//                                 sheet in duplex modes 0 to 3); the sheet has no data
//     multifeed=BYTES             the read that reaches byte BYTES of the sheet delivers its data and
//                                 reports a multiple feed
//     multifeed=end               the sheet ends with end of page with multiple feed
//     jam=BYTES                   the data stops at byte BYTES with a paper jam; later reads repeat it
//     cancel=BYTES                the cancel key is pressed after BYTES: the next read is aborted
//     media-check=ANSWER          the first media check after the sheet is ejected fails: multifeed
//                                 (sense 0x80/0x05), skew (0x80/0x1C), cancel (the cancel key, sense key
//                                 0x0B) or error (status byte 5); a rule the device adds at the eject
//   duplex-mode N                 the duplex transfer mode of the duplex information (data type 0xB2):
//                                 4 or 5 (front and rear each ended by end of page), 6 (the front ended
//                                 by end of file), 1 to 3 (both sides in one stream of alternating units
//                                 of duplex-unit lines, front first; the short last units follow each
//                                 other in 1 and 2, in 3 the short front unit is padded with zeros to a
//                                 whole unit; the page end's valid bytes count both sides without the
//                                 padding), 7 (both sides in one stream, side by side at every image
//                                 read; once a side has ended, the reads are the other side's) or 0 (two
//                                 buffers: every image read of the front page is followed by one of the
//                                 rear page at the same place, both ending together; byte offsets of
//                                 sheet options count both pages' bytes); default 4
//   duplex-unit N                 lines of one unit of modes 1 to 3 (bytes 5-6 of data type 0xB2), default 16
//   duplex-rear-first             duplex modes 1 to 3 send the rear unit first (the classic inquiry's
//                                 byte 158 bit 0 says so to the driver)
//   eop-carry                     a simplex sheet's page that ends inside a read fills the rest of that
//                                 read with the start of the next sheet's page, whose reads then go on
//                                 after it (the end-of-page style of the classic feature-23 models)
//   contact-sensor                classic: gray and colour lines of a whole-sensor window as the contact
//                                 image sensor sends them (ContactSensor.h)
//   jpeg bare|jfif                how a window of JPEG transfer (byte 45: 3 or 4) gets its pages: as bare
//                                 entropy-coded data, or as a complete JFIF image (default bare); one
//                                 baseline JPEG per page (no restart markers) with the standard Huffman
//                                 tables and the quantisation tables the host sent (data type 0x8B, bytes
//                                 4-67 luma, 68-131 chroma, row by row; without a send the Annex K ones),
//                                 sampled by byte 46 (1: 2x2, 2: 2x1, 3: 1x1, 4: gray); the page end
//                                 carries width, lines, JPEG bytes, restart interval 0 and bytes per line
//   jpeg-corrupt SHEET            the front JPEG of sheet SHEET keeps only its first quarter (a broken
//                                 stream whose page end still says what was sent)
// IR/UV windows (byte 39 with bits 24-31 set): the window 0x02000400 asks for the combined image of the
// sheet whose normal image was read last (3 bytes a pixel: 0, IR, UV); any other such window is a
// normal image of the next sheet (24-bit RGB).
// The flatbed:
//   flatbed W H                   a flatbed of W x H inches: the inquiry's flatbed size (bytes 0x12, 0x15,
//                                 in 1/300 inch) and device-type bit 7 (byte 0x37) are set after the
//                                 inquiry-byte statements, and the flatbed background bytes (0x6D-0x6F)
//                                 from a synthetic glass page
//   glass FILE|"synth:KEYWORDS"   what lies on the glass (a PGM/PPM file or generator keywords, as a
//                                 sheet's front): every image read of a flatbed window (scan method 0)
//                                 delivers it at the window's resolutions and size, needs no sheet and
//                                 never uses it up; its truth is the note page-truth sheet=glass
//   background LEVEL              the byte of background raster reads (data type 0x9B) and of the
//                                 classic background scan, default 200, or the generated background's
//                                 gray level when a sheet is synthetic
//   calibration WHITE [LINES]     calibration data (0x60 status, 0x61 gray, 0x62 colour): 16-bit samples
//                                 near WHITE x 256 (default 210), LINES lines per channel (default 8)
// A word in double quotes may hold blanks (the quotes are dropped): sheet 2 front="synth:doc=a5 angle=3.5".
// With synthetic sheets the inquiry's ADF background bytes (0x67 to 0x6F: front, rear and flatbed
// R, G, B) are those of the first synthetic sheet's generated backgrounds (front, rear, front), unless
// inquiry-byte or inquiry-text statements set them.
// Send and read: image data the host sends (data type 0) is the next page. ReserveUnit 3 then takes
// no sheet, image reads deliver the bytes sent, the last one ends with end of page, and ReleaseUnit
// ejects nothing.
// With sheets the device also answers data type 0x43, the last page's description: width (byte 4),
// height (8), size (12), bytes per line (18), all 32-bit.
// ReserveUnit with an argument other than 2 (the job's reservation) picks the next sheet; with the
// feeder empty it, and an image read, report no paper (ASC/ASCQ 0x80/0x03). ReleaseUnit ejects the
// sheet (a duplex sheet between its pages keeps its rear page, unless the classic release's control
// link 1 withdraws it); an image read after a sheet's last page feeds the next one. Media check
// byte 4 bit 0: sheets left in the feeder.
// Pages are raw: the last SetWindow block gives pixels per line (byte 27), lines (31; unlimited:
// 3508), the image type (39: bits per pixel) and the scan method (43: 1 front, 5 rear, 4 duplex:
// front then rear). A read delivers min(asked, rest of the page); the read that ends the page
// reports the end with the read's valid bytes in the sense information field.
// A window of more than 2^20 pixels per line, or none, makes the image read an illegal request
// (ASC/ASCQ 0x2C/0x02). Scripted "read" and "media-check" statements of those data types take
// precedence.
//
// Scripted answers and faults fire on commands chosen by selectors:
//   cmd=N (the Nth command since attach), op=0xA8, type=0x60 (bytes 3-4), nth=K (the Kth
//   command that matches the other selectors; default: every one).
//
//   sense <selectors> key=K [asc=A] [ascq=Q] [info=I] [width=] [height=] [size=] [dri=] [value=] [mode=]
//                                 check condition; the next request sense answers this sense data; a
//                                 send it refuses is not taken
//   stall <selectors> [phase=command|data|status]   the endpoint of that phase stalls
//   wrong-control-id <selectors> [in=status|data]   a control id that is not the command's
//   short-status <selectors>                        a 2-byte status
//   status <selectors> value=N                      another status byte
//   unplug <selectors> [after=BYTES]                the device goes away (after BYTES of data)
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Bytes.h"

namespace vscan {

class ScenarioError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct SenseSpec {
    uint8_t responseCode = 0x70;
    uint8_t key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;
    uint32_t info = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t size = 0;
    uint16_t jpegDri = 0;
    uint32_t value = 0;
    uint32_t scanMode = 0;
};

struct Selector {
    uint32_t cmd = 0;   // 0: any
    int opcode = -1;    // -1: any
    int dataType = -1;  // -1: any
    uint32_t nth = 0;   // 0: every match
};

enum class FaultKind { Sense, Stall, WrongControlId, ShortStatus, Status, Unplug };
enum class Phase { Command, Data, Status };

struct Rule {
    FaultKind kind = FaultKind::Sense;
    Selector selector;
    SenseSpec sense;
    Phase phase = Phase::Data;  // stall: which phase; wrong-control-id: Data or Status
    uint8_t statusValue = 0;
    bool unplugAfterData = false;  // unplug: after some data rather than at the command
    uint32_t unplugAfter = 0;
    int line = 0;
};

enum class PageEnd { EndOfPage, EndOfFile, EndOfSession };
enum class MediaCheckAnswer { Multifeed, Skew, Cancel, Error };

// One sheet of the feeder; offsets count the sheet's bytes over its pages.
struct SheetSpec {
    uint32_t lines = 0;       // 0: as long as the window
    std::string front, rear;  // image files, empty: generated
    // Keywords of pages from the synthetic page generator (the file is then empty).
    std::optional<std::vector<std::string>> frontSynth, rearSynth;
    PageEnd end = PageEnd::EndOfPage;
    bool blank = false;
    std::optional<uint64_t> multifeedAt;
    bool multifeedAtEnd = false;
    std::optional<uint64_t> jamAt;
    std::optional<uint64_t> cancelAt;
    std::optional<MediaCheckAnswer> mediaCheck;  // after the eject
};

enum class JpegForm { Bare, Jfif };

struct FeederSpec {
    uint32_t sheets = 0;                    // 0: no feeder
    std::map<uint32_t, SheetSpec> options;  // by 1-based sheet number
    uint8_t duplexMode = 4;
    uint16_t duplexUnit = 16;    // lines of a unit of duplex modes 1 to 3
    bool rearFirst = false;      // duplex modes 1 to 3: the rear unit comes first
    bool eopCarry = false;       // a page's last read carries the start of the next sheet's page
    bool contactSensor = false;  // classic: gray and colour lines as the contact image sensor sends them
    JpegForm jpeg = JpegForm::Bare;
    uint32_t jpegCorruptSheet = 0;  // the front JPEG of this sheet is cut to a quarter; 0: none
    uint8_t background = 200;
    bool backgroundGiven = false;  // set by the scenario, not from a synthetic page
    uint8_t calibrationWhite = 210;
    uint8_t calibrationLines = 8;
    // The page on the flatbed glass: under every flatbed window (scan method 0), never used up.
    std::optional<SheetSpec> glass;
    double flatbedWidth = 0, flatbedLength = 0;  // inches; 0: no flatbed
    // Sheet 0 is the glass.
    SheetSpec Sheet(uint32_t number) const;
};

struct Scenario {
    std::string name;
    std::string model;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t bcdDevice = 0x0100;
    std::string personality;
    std::string manufacturer;
    std::string product;
    std::string serial;
    bool emptySerialString = false;  // descriptor 3 of length 2
    bool interruptEndpoint = true;
    uint8_t configuration = 1;
    bool attached = true;
    Bytes inquiry;                                      // page 0
    std::map<uint8_t, Bytes> inquiryPages;              // other pages
    std::map<uint16_t, Bytes> reads;                    // data type -> answer
    std::map<uint16_t, Bytes> tagReads;                 // classic 0xD2 qualifier -> answer
    std::map<uint16_t, std::vector<Bytes>> laterReads;  // the answers of the following reads
    std::optional<bool> imprinter;                      // fitted (with head: true)
    Bytes mediaCheck;
    uint32_t lampWarm = 0;
    uint8_t jamNumber = 1;  // classic: the number a paper jam reports (byte 3 of its sense)  // classic:
                            // polls of the lamp (data type 0xA0) that answer warming up
    int nvmVersion = 0;     // 0: no non-volatile record
    Bytes nvm;              // the record as the device keeps it
    std::vector<Bytes> buttonReports;
    std::vector<Rule> rules;
    FeederSpec feeder;
};

// The inquiry block of a model with nothing set: version 2, the given length.
Bytes DefaultInquiry(uint16_t length);

// Parses scenario text; `origin` names it in error messages ("file:line: ...").
Scenario ParseScenario(const std::string& text, const std::string& origin);
Scenario LoadScenario(const std::string& path);
// Parses one rule statement (sense, stall, ...), as a scenario line would hold it.
Rule ParseRule(const std::string& statement, const std::string& origin);

}  // namespace vscan
