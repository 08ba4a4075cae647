/*
 * Holds the table of system functions that expressions can call and carries out the calls.
 * ev_sfunc_init joins the constant rows with the handlers the function families bind and puts the
 * result in one memory block. Names resolve through a hash index over the string table, built on
 * first use, and the questions about arguments, category and result are answered from the block
 * or, without it, from the rows. ev_sfunc_invoke checks the argument count, converts the arguments
 * in place by the signature, and lets the result kind choose which handler pointer to call. The
 * block, the index and the icon of the running call are state of the module, so ev_sfunc_init must
 * succeed before a call does anything.
 */
#include "expr/sfunc.h"

#include <cstring>
#include <initializer_list>
#include <new>
#include <string>

#include "core/mem/hash.h"
#include "core/mem/stub.h"
#include "core/text/strl.h"
#include "expr/eval.h"
#include "expr/sf_cursor.h"
#include "expr/sf_file.h"
#include "expr/sf_flow.h"
#include "expr/sf_general.h"
#include "expr/sf_graf.h"
#include "expr/sf_icon.h"
#include "expr/sf_jump.h"
#include "expr/sf_launch.h"
#include "expr/sf_list.h"
#include "expr/sf_math.h"
#include "expr/sf_string.h"
#include "win/kernel/ansi.h"

namespace {

// One constant row of the table. The id is not stored: it is the row's position plus SFUNC_FIRST,
// so a row put in or taken out in the middle shifts the ids behind it away from their names and
// their bindings.
struct SfuncRow {
  uint8_t category;
  // The ValueType of the answer. It also decides which handler pointer call_handler reads, so it
  // must agree with the way the family binds the function: GetNumber is VT_NUMBER here and is
  // bound with sfunc_value.
  uint8_t result;
  uint8_t context;
  // One letter for each argument: a capital is required, a small letter optional, and "." lets the
  // letter before it repeat. "SLls" takes a text and an integer, then perhaps another integer and
  // a text; "LSa." takes an integer and a text, then further values of whatever type.
  const char* signature;
  // Such a row needs an integer result, because the shared stub is stored as integer_fn and
  // call_handler would not look there for a text or a real.
  uint8_t stub;  // shares ev_sfunc_stub
};

// In id order from 31000. The names are strings of the string table.
constexpr SfuncRow kRows[SFUNC_COUNT] = {
    {SFCAT_MATH, VT_NUMBER, SFCTX_ANYWHERE, "N", 0},                // 31000 ABS
    {SFCAT_MATH, VT_INTEGER, SFCTX_ANYWHERE, "N", 0},               // 31001 INT
    {SFCAT_MATH, VT_REAL, SFCTX_ANYWHERE, "R", 0},                  // 31002 ATAN
    {SFCAT_MATH, VT_REAL, SFCTX_ANYWHERE, "R", 0},                  // 31003 COS
    {SFCAT_MATH, VT_REAL, SFCTX_ANYWHERE, "R", 0},                  // 31004 SIN
    {SFCAT_MATH, VT_REAL, SFCTX_ANYWHERE, "R", 0},                  // 31005 TAN
    {SFCAT_MATH, VT_REAL, SFCTX_ANYWHERE, "R", 0},                  // 31006 EXP
    {SFCAT_MATH, VT_REAL, SFCTX_ANYWHERE, "R", 0},                  // 31007 LN
    {SFCAT_MATH, VT_REAL, SFCTX_ANYWHERE, "R", 0},                  // 31008 EXP10
    {SFCAT_MATH, VT_REAL, SFCTX_ANYWHERE, "R", 0},                  // 31009 LOG10
    {SFCAT_MATH, VT_INTEGER, SFCTX_ANYWHERE, "N", 0},               // 31010 Sign
    {SFCAT_MATH, VT_REAL, SFCTX_ANYWHERE, "R", 0},                  // 31011 SQRT
    {SFCAT_MATH, VT_REAL, SFCTX_ANYWHERE, "Rl", 0},                 // 31012 Round
    {SFCAT_MATH, VT_NUMBER, SFCTX_ANYWHERE, "NN", 0},               // 31013 MOD
    {SFCAT_MATH, VT_NUMBER, SFCTX_ANYWHERE, "RRR", 0},              // 31014 Random
    {SFCAT_STRING, VT_STRING, SFCTX_ANYWHERE, "SLL", 0},            // 31015 SubStr
    {SFCAT_STRING, VT_STRING, SFCTX_ANYWHERE, "S", 0},              // 31016 UpperCase
    {SFCAT_STRING, VT_STRING, SFCTX_ANYWHERE, "S", 0},              // 31017 LowerCase
    {SFCAT_STRING, VT_INTEGER, SFCTX_ANYWHERE, "S", 0},             // 31018 CharCount
    {SFCAT_STRING, VT_STRING, SFCTX_ANYWHERE, "SS", 0},             // 31019 Strip
    {SFCAT_STRING, VT_STRING, SFCTX_ANYWHERE, "SS", 0},             // 31020 Reduce
    {SFCAT_STRING, VT_STRING, SFCTX_ANYWHERE, "SL", 0},             // 31021 RepeatString
    {SFCAT_STRING, VT_INTEGER, SFCTX_ANYWHERE, "SS", 0},            // 31022 Find
    {SFCAT_STRING, VT_INTEGER, SFCTX_ANYWHERE, "SS", 0},            // 31023 RFind
    {SFCAT_STRING, VT_STRING, SFCTX_ANYWHERE, "SSS", 0},            // 31024 Replace
    {SFCAT_STRING, VT_STRING, SFCTX_ANYWHERE, "SSS", 0},            // 31025 ReplaceWord
    {SFCAT_STRING, VT_INTEGER, SFCTX_ANYWHERE, "S", 0},             // 31026 WordCount
    {SFCAT_STRING, VT_STRING, SFCTX_ANYWHERE, "LS", 0},             // 31027 GetWord
    {SFCAT_STRING, VT_INTEGER, SFCTX_ANYWHERE, "S", 0},             // 31028 NumCount
    {SFCAT_STRING, VT_NUMBER, SFCTX_ANYWHERE, "LS", 0},             // 31029 GetNumber
    {SFCAT_STRING, VT_ANY, SFCTX_ANYWHERE, "Sss", 0},               // 31030 Eval
    {SFCAT_STRING, VT_STRING, SFCTX_ANYWHERE, "S", 0},              // 31031 Char
    {SFCAT_STRING, VT_ANY, SFCTX_ANYWHERE, "Sss", 0},               // 31032 EvalAssign
    {SFCAT_STRING, VT_STRING, SFCTX_ANYWHERE, "Sl", 0},             // 31033 Capitalize
    {SFCAT_STRING, VT_STRING, SFCTX_ANYWHERE, "SLls", 0},           // 31034 GetLine
    {SFCAT_STRING, VT_STRING, SFCTX_ANYWHERE, "SLls", 0},           // 31035 DeleteLine
    {SFCAT_STRING, VT_STRING, SFCTX_ANYWHERE, "SLSs", 0},           // 31036 ReplaceLine
    {SFCAT_STRING, VT_STRING, SFCTX_ANYWHERE, "SLSs", 0},           // 31037 InsertLine
    {SFCAT_STRING, VT_INTEGER, SFCTX_ANYWHERE, "Ss", 0},            // 31038 LineCount
    {SFCAT_STRING, VT_STRING, SFCTX_ANYWHERE, "SLLS", 0},           // 31039 ReplaceString
    {SFCAT_STRING, VT_INTEGER, SFCTX_ANYWHERE, "S", 0},             // 31040 Code
    {SFCAT_STRING, VT_STRING, SFCTX_ANYWHERE, "SLl", 0},            // 31041 MapChars
    {SFCAT_STRING, VT_SYMBOL, SFCTX_ANYWHERE, "A", 0},              // 31042 Symbol
    {SFCAT_STRING, VT_STRING, SFCTX_ANYWHERE, "A", 0},              // 31043 String
    {SFCAT_HIDDEN, VT_INTEGER, SFCTX_ANYWHERE, "a.", 1},            // 31044 NBF__
    {SFCAT_HIDDEN, VT_INTEGER, SFCTX_ANYWHERE, "", 1},              // 31045 (no name)
    {SFCAT_HIDDEN, VT_INTEGER, SFCTX_ANYWHERE, "", 1},              // 31046 (no name)
    {SFCAT_HIDDEN, VT_INTEGER, SFCTX_ANYWHERE, "", 1},              // 31047 (no name)
    {SFCAT_HIDDEN, VT_INTEGER, SFCTX_ANYWHERE, "", 1},              // 31048 (no name)
    {SFCAT_HIDDEN, VT_INTEGER, SFCTX_ANYWHERE, "", 1},              // 31049 (no name)
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_ANYWHERE, "L", 0},            // 31050 SetCursor
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_ANYWHERE, "", 0},             // 31051 WaitMouseUp
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_ANYWHERE, "LL", 0},           // 31052 ZoomRect
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_CALC_ONLY, "l", 0},           // 31053 Quit
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_ANYWHERE, "", 1},             // 31054 Test
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_ANYWHERE, "", 0},             // 31055 Beep
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_ANYWHERE, "S", 0},            // 31056 PressKey
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_CALC_ONLY, "", 0},            // 31057 Restart
    {SFCAT_MATH, VT_ANY, SFCTX_ANYWHERE, "L", 0},                   // 31058 ArrayGet
    {SFCAT_MATH, VT_ANY, SFCTX_ANYWHERE, "LA", 0},                  // 31059 ArraySet
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_CALC_ONLY, "l", 0},           // 31060 QuitRestart
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_CALC_ONLY, "vvvvvvvvvv", 0},  // 31061 Initialize
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_ANYWHERE, "L", 0},            // 31062 ShowCursor
    {SFCAT_VIDEO, VT_INTEGER, SFCTX_ANYWHERE, "L", 0},              // 31063 VideoDisplay
    {SFCAT_VIDEO, VT_INTEGER, SFCTX_ANYWHERE, "LL", 0},             // 31064 VideoSound
    {SFCAT_VIDEO, VT_INTEGER, SFCTX_ANYWHERE, "L", 0},              // 31065 VideoSpeed
    {SFCAT_DATE, VT_STRING, SFCTX_ANYWHERE, "L", 0},                // 31066 Date
    {SFCAT_DATE, VT_STRING, SFCTX_ANYWHERE, "L", 0},                // 31067 FullDate
    {SFCAT_DATE, VT_INTEGER, SFCTX_ANYWHERE, "L", 0},               // 31068 Day
    {SFCAT_DATE, VT_INTEGER, SFCTX_ANYWHERE, "L", 0},               // 31069 Month
    {SFCAT_DATE, VT_INTEGER, SFCTX_ANYWHERE, "L", 0},               // 31070 Year
    {SFCAT_DATE, VT_STRING, SFCTX_ANYWHERE, "L", 0},                // 31071 DayName
    {SFCAT_DATE, VT_STRING, SFCTX_ANYWHERE, "L", 0},                // 31072 MonthName
    {SFCAT_DATE, VT_INTEGER, SFCTX_ANYWHERE, "LLL", 0},             // 31073 DateToNum
    {SFCAT_JUMP, VT_INTEGER, SFCTX_CALC_ONLY, "Sss", 0},            // 31074 JumpOutReturn
    {SFCAT_JUMP, VT_INTEGER, SFCTX_CALC_ONLY, "Sss", 0},            // 31075 JumpFile
    {SFCAT_JUMP, VT_INTEGER, SFCTX_CALC_ONLY, "Sss", 0},            // 31076 JumpFileReturn
    {SFCAT_JUMP, VT_INTEGER, SFCTX_CALC_ONLY, "Sss", 0},            // 31077 JumpOut
    {SFCAT_JUMP, VT_INTEGER, SFCTX_CALC_ONLY, "L", 0},              // 31078 GoTo
    {SFCAT_JUMP, VT_INTEGER, SFCTX_ANYWHERE, "l", 0},               // 31079 TimeOutGoTo
    {SFCAT_JUMP, VT_INTEGER, SFCTX_ANYWHERE, "s", 0},               // 31080 ResumeFile
    {SFCAT_JUMP, VT_STRING, SFCTX_ANYWHERE, "s", 0},                // 31081 ResumeFileName
    {SFCAT_JUMP, VT_INTEGER, SFCTX_CALC_ONLY, "Sss", 0},            // 31082 JumpPrintReturn
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_CALC_ONLY, "", 0},            // 31083 PrintScreen
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_CALC_ONLY, "LL", 0},          // 31084 MoveWindow
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_CALC_ONLY, "LL", 0},          // 31085 ResizeWindow
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_ANYWHERE, "l", 0},            // 31086 SaveRecords
    {SFCAT_VIDEO, VT_INTEGER, SFCTX_ANYWHERE, "SL", 0},             // 31087 VideoText
    {SFCAT_GRAPHICS, VT_INTEGER, SFCTX_CALC_ONLY, "LLLLL", 0},      // 31088 Line
    {SFCAT_GRAPHICS, VT_INTEGER, SFCTX_CALC_ONLY, "LLLLL", 0},      // 31089 Box
    {SFCAT_GRAPHICS, VT_INTEGER, SFCTX_CALC_ONLY, "LLLLL", 0},      // 31090 Circle
    {SFCAT_GRAPHICS, VT_INTEGER, SFCTX_ANYWHERE, "LL", 0},          // 31091 Overlapping
    {SFCAT_GRAPHICS, VT_INTEGER, SFCTX_CALC_ONLY, "Lllll", 0},      // 31092 DrawLine
    {SFCAT_GRAPHICS, VT_INTEGER, SFCTX_CALC_ONLY, "Lllll", 0},      // 31093 DrawBox
    {SFCAT_GRAPHICS, VT_INTEGER, SFCTX_CALC_ONLY, "Lllll", 0},      // 31094 DrawCircle
    {SFCAT_GRAPHICS, VT_INTEGER, SFCTX_ANYWHERE, "L", 0},           // 31095 SetMode
    {SFCAT_GRAPHICS, VT_INTEGER, SFCTX_ANYWHERE, "Ll", 0},          // 31096 SetFill
    {SFCAT_GRAPHICS, VT_INTEGER, SFCTX_ANYWHERE, "Ll", 0},          // 31097 SetFrame
    {SFCAT_GRAPHICS, VT_INTEGER, SFCTX_ANYWHERE, "L", 0},           // 31098 SetLine
    {SFCAT_GRAPHICS, VT_INTEGER, SFCTX_ANYWHERE, "LLL", 0},         // 31099 RGB
    {SFCAT_GRAPHICS, VT_INTEGER, SFCTX_ANYWHERE, "slal", 0},        // 31100 SetPalette
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_ANYWHERE, "", 0},             // 31101 TextCopy
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_ANYWHERE, "", 0},             // 31102 TextCut
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_ANYWHERE, "", 0},             // 31103 TextPaste
    {SFCAT_FILE, VT_INTEGER, SFCTX_CALC_ONLY, "SS", 0},             // 31104 WriteExtFile
    {SFCAT_FILE, VT_STRING, SFCTX_CALC_ONLY, "S", 0},               // 31105 ReadExtFile
    {SFCAT_FILE, VT_INTEGER, SFCTX_CALC_ONLY, "SS", 0},             // 31106 AppendExtFile
    {SFCAT_FILE, VT_INTEGER, SFCTX_ANYWHERE, "Sl", 0},              // 31107 DeleteFile
    {SFCAT_FILE, VT_INTEGER, SFCTX_ANYWHERE, "S", 0},               // 31108 FileType
    {SFCAT_FILE, VT_STRING, SFCTX_ANYWHERE, "Ss", 0},               // 31109 Catalog
    {SFCAT_ICONS, VT_STRING, SFCTX_ANYWHERE, "L", 0},               // 31110 IconTitle
    {SFCAT_ICONS, VT_INTEGER, SFCTX_ANYWHERE, "Ll", 0},             // 31111 Preload
    {SFCAT_ICONS, VT_INTEGER, SFCTX_ANYWHERE, "l", 0},              // 31112 ReplaceSelection
    {SFCAT_ICONS, VT_INTEGER, SFCTX_CALC_ONLY, "L", 0},             // 31113 DisplayIcon
    {SFCAT_ICONS, VT_INTEGER, SFCTX_CALC_ONLY, "", 0},              // 31114 EraseAll
    {SFCAT_ICONS, VT_STRING, SFCTX_ANYWHERE, "ll", 0},              // 31115 IconLogTitle
    {SFCAT_ICONS, VT_INTEGER, SFCTX_CALC_ONLY, "L", 0},             // 31116 EraseIcon
    {SFCAT_ICONS, VT_INTEGER, SFCTX_ANYWHERE, "Ll", 0},             // 31117 LayerDisplay
    {SFCAT_ICONS, VT_INTEGER, SFCTX_CALC_ONLY, "L", 0},             // 31118 DisplayIconNoErase
    {SFCAT_FILE, VT_INTEGER, SFCTX_ANYWHERE, "S", 0},               // 31119 CreateFolder
    {SFCAT_FILE, VT_INTEGER, SFCTX_ANYWHERE, "SS", 0},              // 31120 RenameFile
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_CALC_ONLY, "L", 0},           // 31121 ShowMenuBar
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_CALC_ONLY, "L", 0},           // 31122 ShowTitleBar
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_ANYWHERE, "", 0},             // 31123 FlushKeys
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_ANYWHERE, "l", 0},            // 31124 SyncPoint
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_ANYWHERE, "R", 0},            // 31125 SyncWait
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_CALC_ONLY, "L", 0},           // 31126 MediaPlay
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_CALC_ONLY, "LL", 0},          // 31127 MediaPause
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_CALC_ONLY, "LL", 0},          // 31128 MediaSeek
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_ANYWHERE, "S", 0},            // 31129 Trace
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_CALC_ONLY, "L", 0},           // 31130 ShowTaskBar
    {SFCAT_MATH, VT_REAL, SFCTX_ANYWHERE, "R", 0},                  // 31131 ASIN
    {SFCAT_MATH, VT_REAL, SFCTX_ANYWHERE, "R", 0},                  // 31132 ACOS
    {SFCAT_ICONS, VT_INTEGER, SFCTX_ANYWHERE, "l", 0},              // 31133 IconLogID
    {SFCAT_VIDEO, VT_INTEGER, SFCTX_ANYWHERE, "", 0},               // 31134 VideoPause
    {SFCAT_VIDEO, VT_INTEGER, SFCTX_ANYWHERE, "L", 0},              // 31135 VideoPlay
    {SFCAT_VIDEO, VT_INTEGER, SFCTX_ANYWHERE, "L", 0},              // 31136 VideoStep
    {SFCAT_VIDEO, VT_INTEGER, SFCTX_ANYWHERE, "L", 0},              // 31137 VideoSeek
    {SFCAT_VIDEO, VT_INTEGER, SFCTX_ANYWHERE, "LLL", 0},            // 31138 VideoChromaKey
    {SFCAT_VIDEO, VT_STRING, SFCTX_ANYWHERE, "SL", 0},              // 31139 VideoSend
    {SFCAT_FRAMEWORK, VT_INTEGER, SFCTX_ANYWHERE, "L", 0},          // 31140 PageHistoryID
    {SFCAT_FRAMEWORK, VT_STRING, SFCTX_ANYWHERE, "Ll", 0},          // 31141 PageHistoryTitle
    {SFCAT_FRAMEWORK, VT_INTEGER, SFCTX_ANYWHERE, "", 0},           // 31142 PurgePageHistory
    {SFCAT_FRAMEWORK, VT_INTEGER, SFCTX_ANYWHERE, "L", 0},          // 31143 PageFoundID
    {SFCAT_FRAMEWORK, VT_STRING, SFCTX_ANYWHERE, "Ll", 0},          // 31144 PageFoundTitle
    {SFCAT_FRAMEWORK, VT_STRING, SFCTX_ANYWHERE, "Lll", 0},         // 31145 GetTextContaining
    {SFCAT_FRAMEWORK, VT_INTEGER, SFCTX_ANYWHERE, "Sllllll", 0},    // 31146 FindText
    {SFCAT_FRAMEWORK, VT_STRING, SFCTX_ANYWHERE, "L", 0},           // 31147 Keywords
    {SFCAT_FRAMEWORK, VT_INTEGER, SFCTX_ANYWHERE, "Ll", 0},         // 31148 PageContaining
    {SFCAT_ICONS, VT_INTEGER, SFCTX_ANYWHERE, "L", 0},              // 31149 IconNext
    {SFCAT_ICONS, VT_INTEGER, SFCTX_ANYWHERE, "L", 0},              // 31150 IconPrev
    {SFCAT_ICONS, VT_INTEGER, SFCTX_ANYWHERE, "Ll", 0},             // 31151 IconNumChildren
    {SFCAT_ICONS, VT_INTEGER, SFCTX_ANYWHERE, "Ll", 0},             // 31152 IconFirstChild
    {SFCAT_ICONS, VT_INTEGER, SFCTX_ANYWHERE, "Ll", 0},             // 31153 IconLastChild
    {SFCAT_ICONS, VT_INTEGER, SFCTX_ANYWHERE, "L", 0},              // 31154 IconParent
    {SFCAT_ICONS, VT_INTEGER, SFCTX_ANYWHERE, "LLl", 0},            // 31155 ChildIDToNum
    {SFCAT_ICONS, VT_INTEGER, SFCTX_ANYWHERE, "LLl", 0},            // 31156 ChildNumToID
    {SFCAT_ICONS, VT_STRING, SFCTX_ANYWHERE, "L", 0},               // 31157 IconTypeName
    {SFCAT_ICONS, VT_STRING, SFCTX_ANYWHERE, "L", 0},               // 31158 IconTitleShort
    {SFCAT_OLE, VT_INTEGER, SFCTX_CALC_ONLY, "Ls", 0},              // 31159 OLEDoVerb
    {SFCAT_OLE, VT_INTEGER, SFCTX_CALC_ONLY, "Ll", 0},              // 31160 OLEIconize
    {SFCAT_OLE, VT_INTEGER, SFCTX_CALC_ONLY, "Ll", 0},              // 31161 OLESetAutoUpdate
    {SFCAT_OLE, VT_INTEGER, SFCTX_CALC_ONLY, "L", 0},               // 31162 OLEUpdateNow
    {SFCAT_OLE, VT_INTEGER, SFCTX_CALC_ONLY, "Ll", 0},              // 31163 OLESetTrigger
    {SFCAT_OLE, VT_INTEGER, SFCTX_ANYWHERE, "L", 0},                // 31164 OLEGetTrigger
    {SFCAT_OLE, VT_INTEGER, SFCTX_CALC_ONLY, "Ls", 0},              // 31165 OLESetTriggerVerb
    {SFCAT_OLE, VT_STRING, SFCTX_ANYWHERE, "L", 0},                 // 31166 OLEGetTriggerVerb
    {SFCAT_OLE, VT_STRING, SFCTX_ANYWHERE, "L", 0},                 // 31167 OLEGetObjectVerbs
    {SFCAT_ICONS, VT_INTEGER, SFCTX_ANYWHERE, "L", 0},              // 31168 IconType
    {SFCAT_ICONS, VT_INTEGER, SFCTX_ANYWHERE, "L", 0},              // 31169 GetMovieInstance
    {SFCAT_ICONS, VT_INTEGER, SFCTX_ANYWHERE, "L", 0},              // 31170 Unload
    {SFCAT_MATH, VT_INTEGER, SFCTX_ANYWHERE, "Alllllllll", 0},      // 31171 Min
    {SFCAT_MATH, VT_INTEGER, SFCTX_ANYWHERE, "Alllllllll", 0},      // 31172 Max
    {SFCAT_MATH, VT_INTEGER, SFCTX_ANYWHERE, "Alllllllll", 0},      // 31173 Sum
    {SFCAT_MATH, VT_INTEGER, SFCTX_ANYWHERE, "Alllllllll", 0},      // 31174 Average
    {SFCAT_MATH, VT_REAL, SFCTX_ANYWHERE, "R", 0},                  // 31175 Fraction
    {SFCAT_MATH, VT_REAL, SFCTX_ANYWHERE, "A", 0},                  // 31176 Real
    {SFCAT_MATH, VT_NUMBER, SFCTX_ANYWHERE, "A", 0},                // 31177 Number
    {SFCAT_OBSOLETE, VT_INTEGER, SFCTX_ANYWHERE, "a.", 1},          // 31178 SetMoov
    {SFCAT_OBSOLETE, VT_INTEGER, SFCTX_ANYWHERE, "a.", 1},          // 31179 RefreshScreen
    {SFCAT_OBSOLETE, VT_INTEGER, SFCTX_ANYWHERE, "a.", 1},          // 31180 CheckVolume
    {SFCAT_OBSOLETE, VT_INTEGER, SFCTX_ANYWHERE, "a.", 1},          // 31181 OpenDigitalMovie
    {SFCAT_HIDDEN, VT_INTEGER, SFCTX_ANYWHERE, "a.", 1},            // 31182 InfoWindRect
    {SFCAT_HIDDEN, VT_INTEGER, SFCTX_ANYWHERE, "a.", 1},            // 31183 InfoWindFull
    {SFCAT_HIDDEN, VT_STRING, SFCTX_ANYWHERE, "R", 0},              // 31184 PostPict
    {SFCAT_HIDDEN, VT_INTEGER, SFCTX_ANYWHERE, "a.", 1},            // 31185 KillTrigger
    {SFCAT_HIDDEN, VT_INTEGER, SFCTX_ANYWHERE, "a.", 1},            // 31186 SetVideoDevice
    {SFCAT_HIDDEN, VT_ANY, SFCTX_ANYWHERE, "La.", 0},               // 31187 BackDoor
    {SFCAT_HIDDEN, VT_STRING, SFCTX_ANYWHERE, "N", 0},              // 31188 DisableCmdSpace
    {SFCAT_HIDDEN, VT_ANY, SFCTX_ANYWHERE, "a.", 0},                // 31189 VoltikFuncOne
    {SFCAT_HIDDEN, VT_ANY, SFCTX_ANYWHERE, "a.", 0},                // 31190 VoltikFuncTwo
    {SFCAT_HIDDEN, VT_ANY, SFCTX_ANYWHERE, "a.", 0},                // 31191 VoltikFuncThree
    {SFCAT_HIDDEN, VT_ANY, SFCTX_ANYWHERE, "a.", 0},                // 31192 VoltikFuncFour
    {SFCAT_HIDDEN, VT_ANY, SFCTX_ANYWHERE, "a.", 0},                // 31193 VoltikFuncFive
    {SFCAT_HIDDEN, VT_ANY, SFCTX_CALC_ONLY, "a.", 0},               // 31194 VoltikFuncSix
    {SFCAT_HIDDEN, VT_ANY, SFCTX_CALC_ONLY, "a.", 0},               // 31195 VoltikFuncSeven
    {SFCAT_HIDDEN, VT_ANY, SFCTX_CALC_ONLY, "a.", 0},               // 31196 VoltikFuncEight
    {SFCAT_HIDDEN, VT_ANY, SFCTX_CALC_ONLY, "a.", 0},               // 31197 VoltikFuncNine
    {SFCAT_HIDDEN, VT_ANY, SFCTX_CALC_ONLY, "a.", 0},               // 31198 VoltikFuncTen
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_ANYWHERE, "Sa.", 0},          // 31199 NewObject
    {SFCAT_GENERAL, VT_ANY, SFCTX_ANYWHERE, "L", 0},                // 31200 DeleteObject
    {SFCAT_GENERAL, VT_ANY, SFCTX_ANYWHERE, "LSa.", 0},             // 31201 CallObject
    {SFCAT_GENERAL, VT_ANY, SFCTX_ANYWHERE, "SSa.", 0},             // 31202 CallParentObject
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_ANYWHERE, "LYA", 0},          // 31203 SetIconProperty
    {SFCAT_GENERAL, VT_ANY, SFCTX_ANYWHERE, "LY", 0},               // 31204 GetIconProperty
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_ANYWHERE, "LYA", 0},          // 31205 SetSpriteProperty
    {SFCAT_GENERAL, VT_ANY, SFCTX_ANYWHERE, "LY", 0},               // 31206 GetSpriteProperty
    {SFCAT_GENERAL, VT_ANY, SFCTX_ANYWHERE, "LYaaaaaaaaaa", 0},     // 31207 CallIcon
    {SFCAT_GENERAL, VT_ANY, SFCTX_ANYWHERE, "LYaaaaaaaaaa", 0},     // 31208 CallSprite
    {SFCAT_GENERAL, VT_SYMBOL, SFCTX_ANYWHERE, "A", 0},             // 31209 TypeOf
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_ANYWHERE, "L", 0},            // 31210 SetKeyboardFocus
    {SFCAT_PLATFORM, VT_STRING, SFCTX_ANYWHERE, "", 0},             // 31211 Application
    {SFCAT_PLATFORM, VT_INTEGER, SFCTX_ANYWHERE, "SSS", 0},         // 31212 SetProperty
    {SFCAT_PLATFORM, VT_STRING, SFCTX_ANYWHERE, "SS", 0},           // 31213 GetProperty
    {SFCAT_PLATFORM, VT_INTEGER, SFCTX_ANYWHERE, "S", 0},           // 31214 CloseWindow
    {SFCAT_PLATFORM, VT_ANY, SFCTX_ANYWHERE, "AAa", 0},             // 31215 TestPlatform
    {SFCAT_NETWORK, VT_INTEGER, SFCTX_ANYWHERE, "Ss", 0},           // 31216 GoToNetPage
    {SFCAT_NETWORK, VT_STRING, SFCTX_CALC_ONLY, "S", 0},            // 31217 NetDownload
    {SFCAT_NETWORK, VT_INTEGER, SFCTX_ANYWHERE, "Ll", 0},           // 31218 NetPreload
    {SFCAT_LIST, VT_INTEGER, SFCTX_ANYWHERE, "AAl", 0},             // 31219 AddLinear
    {SFCAT_LIST, VT_INTEGER, SFCTX_ANYWHERE, "AAAl", 0},            // 31220 AddProperty
    {SFCAT_LIST, VT_ANY, SFCTX_ANYWHERE, "ALlllllllll", 0},         // 31221 Array
    {SFCAT_LIST, VT_INTEGER, SFCTX_ANYWHERE, "A", 0},               // 31222 ListCount
    {SFCAT_LIST, VT_INTEGER, SFCTX_ANYWHERE, "AL", 0},              // 31223 DeleteAtIndex
    {SFCAT_LIST, VT_INTEGER, SFCTX_ANYWHERE, "AA", 0},              // 31224 DeleteAtProperty
    {SFCAT_LIST, VT_ANY, SFCTX_ANYWHERE, "AL", 0},                  // 31225 PropertyAtIndex
    {SFCAT_LIST, VT_INTEGER, SFCTX_ANYWHERE, "AAl", 0},             // 31226 FindValue
    {SFCAT_LIST, VT_INTEGER, SFCTX_ANYWHERE, "AAl", 0},             // 31227 FindProperty
    {SFCAT_LIST, VT_INTEGER, SFCTX_ANYWHERE, "AAL", 0},             // 31228 SetAtIndex
    {SFCAT_LIST, VT_INTEGER, SFCTX_ANYWHERE, "Aaaaaaaaaa", 0},      // 31229 SortByValue
    {SFCAT_LIST, VT_INTEGER, SFCTX_ANYWHERE, "Aaaaaaaaaa", 0},      // 31230 SortByProperty
    {SFCAT_LIST, VT_ANY, SFCTX_ANYWHERE, "AL", 0},                  // 31231 ValueAtIndex
    {SFCAT_LIST, VT_ANY, SFCTX_ANYWHERE, "A", 0},                   // 31232 CopyList
    {SFCAT_LIST, VT_ANY, SFCTX_ANYWHERE, "AAaa", 0},                // 31233 Rect
    {SFCAT_LIST, VT_ANY, SFCTX_ANYWHERE, "LL", 0},                  // 31234 Point
    {SFCAT_LIST, VT_INTEGER, SFCTX_ANYWHERE, "ALL", 0},             // 31235 InflateRect
    {SFCAT_LIST, VT_INTEGER, SFCTX_ANYWHERE, "AA", 0},              // 31236 PointInRect
    {SFCAT_LIST, VT_ANY, SFCTX_ANYWHERE, "AA", 0},                  // 31237 Intersect
    {SFCAT_LIST, VT_INTEGER, SFCTX_ANYWHERE, "ALL", 0},             // 31238 OffsetRect
    {SFCAT_LIST, VT_ANY, SFCTX_ANYWHERE, "AA", 0},                  // 31239 UnionRect
    {SFCAT_HIDDEN, VT_INTEGER, SFCTX_ANYWHERE, "", 0},              // 31240 OldStyleScrollBars
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_ANYWHERE, "AA", 0},           // 31241 SendEventReply
    {SFCAT_GENERAL, VT_INTEGER, SFCTX_ANYWHERE, "", 0},             // 31242 FlushEventQueue
};

// Null until ev_sfunc_init succeeds and again after ev_sfunc_term; the lookups below take null as
// the sign to read kRows instead.
MemBlockRef table_block = nullptr;  // SFUNC_COUNT SysFuncEntry records
HashIndex name_index = {};
// True only while name_index holds the complete set of names. It decides whether there is an index
// to free, so it must change together with hash_create and hash_free.
bool index_built = false;
// The icon on whose behalf a handler is running. ev_sfunc_invoke sets it and puts the former value
// back, so nested calls each see their own.
NodeId running_context = 0;

// The longest name plus its closing zero. Every buffer that load_name or lower_key fills must have
// this size.
constexpr int kNameBuffer = SFUNC_MAX_NAME + 1;

// Both ends belong to the table. The functions that index kRows or the block by id - SFUNC_FIRST
// rely on this test having passed.
bool in_table(int16_t id) { return id >= SFUNC_FIRST && id <= SFUNC_LAST; }

// A read-only view. ev_sfunc_invoke makes its own cast, because it may have to write a new shape
// into the entry.
const SysFuncEntry* entries() { return reinterpret_cast<const SysFuncEntry*>(table_block); }

// The entry of an id, from the block once it is built, else from the rows.
uint8_t row_category(int16_t id) {
  // The id must lie in the table. ev_sfunc_entry also answers null for an id outside it, and the
  // fallback would then index kRows out of range; the callers check first.
  const SysFuncEntry* e = ev_sfunc_entry(id);
  return e ? e->category : kRows[id - SFUNC_FIRST].category;
}
const char* row_signature(int16_t id) {
  // Once the block exists, its signature counts and not the row's, so argument checks follow the
  // same signature that ev_sfunc_invoke converts by. The id must lie in the table here too.
  const SysFuncEntry* e = ev_sfunc_entry(id);
  return e ? e->signature : kRows[id - SFUNC_FIRST].signature;
}

// Loads the name by its offset in the table: 31015 is string 15 from SFUNC_NAME_BASE. The buffer
// is emptied first so that a missing string leaves an empty text, and a result of 0 or less means
// there is no name.
int load_name(int16_t id, char* buffer) {
  buffer[0] = '\0';
  return strl_load_string(buffer, kNameBuffer, SFUNC_NAME_BASE, id - SFUNC_FIRST);
}

// The first 40 characters of a name, lower-cased as Windows does.
void lower_key(const char* name, char* key) {
  // The copy keeps the caller's text unchanged, since AnsiLower works in place. A longer name is
  // cut here without notice, which is why ev_sfunc_lookup_name measures the length before it
  // searches.
  strl_copy_bounded(key, name, kNameBuffer);
  win::AnsiLower(key);
}

// The key must already be in small letters, as lower_key leaves it; only the table's name is
// folded here. An id without a name matches no key, not even an empty one.
bool same_name(const char* key, int16_t id) {
  char name[kNameBuffer];
  if (load_name(id, name) <= 0) return false;
  win::AnsiLower(name);
  return std::strcmp(key, name) == 0;
}

// Confirms a candidate of the hash lookup by comparing the real name. The index carries ids as
// uint16_t; the table's ids lie below 32768, so the cast back to int16_t keeps their value. The
// range test comes first so that no string is loaded for a foreign id.
int16_t index_match(const char* key, uint16_t id, void*, void*) {
  return in_table(static_cast<int16_t>(id)) && same_name(key, static_cast<int16_t>(id)) ? 1 : 0;
}

// Enters the folded name of each named id. It is all or nothing: an index with some names absent
// would report existing functions as undefined, whereas a failure here sends ev_sfunc_find to its
// plain scan.
bool build_index() {
  if (!hash_create(&name_index, SFUNC_COUNT)) return false;
  for (int16_t id = SFUNC_FIRST; id <= SFUNC_LAST; ++id) {
    char name[kNameBuffer];
    // Ids without a name, such as 31045, are left out, so they can be reached by number but not by
    // name.
    if (load_name(id, name) <= 0) continue;
    win::AnsiLower(name);
    if (!hash_insert(&name_index, name, static_cast<uint16_t>(id))) {
      // index_built is still false at this point, so nobody else would free the partly filled
      // index.
      hash_free(&name_index);
      return false;
    }
  }
  // Set last, so that hold_index and ev_sfunc_term do not take an unfinished index for a usable
  // one.
  index_built = true;
  return true;
}

// Keeps the index through the lookup; one the system discarded in between
// is built again.
bool hold_index() {
  // The order matters: an index already discarded is not pinned, and one that is still there must
  // be pinned successfully before it may be read. If either step fails, the old index is freed and
  // the flag cleared, so that build_index starts from nothing.
  if (index_built && (hash_is_discarded(&name_index) || !hash_set_discardable(&name_index, 0))) {
    hash_free(&name_index);
    index_built = false;
  }
  // False only when the index had to be built and memory ran out. After true, the caller has to
  // make the index discardable again when its lookup is done.
  return index_built || build_index();
}

// The ValueType of a signature letter.
uint8_t letter_type(char letter) {
  // The case is folded because it tells only whether the argument is required: "L" and "l" are
  // both an integer.
  switch (win::AnsiUpper(letter)) {
    case 'A':
      return VT_ANY;
    case 'L':
      return VT_INTEGER;
    case 'N':
      return VT_NUMBER;
    case 'O':
      return VT_LIST;
    case 'P':
      return VT_PROPLIST;
    case 'Q':
      return VT_RECT;
    case 'R':
      return VT_REAL;
    case 'S':
      return VT_STRING;
    case 'T':
      return VT_POINT;
    case 'V':
      return VT_REF;
    case 'Y':
      return VT_SYMBOL;
    default:
      // An unknown letter is described as a text to those who ask for the type, yet it converts
      // nothing: kind_of asks converts first and gives SFUNC_KIND_STOP for it.
      return VT_STRING;
  }
}

// True for the letters whose arguments are brought to a fixed type. "A" accepts a value as it is
// and "V" needs the variable itself, which a conversion would lose, so both are left out. A letter
// added to letter_type must be added here as well, or its arguments stop being converted.
bool converts(char letter) {
  switch (win::AnsiUpper(letter)) {
    case 'L':
    case 'N':
    case 'O':
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
    case 'T':
    case 'Y':
      return true;
    default:
      return false;
  }
}

// The argument counts a signature allows.
int16_t min_args_of(const char* signature) {
  // Counts the capitals at the front and stops at the first other character: "SLls" gives 2,
  // "slal" gives 0. Required letters must therefore come before optional ones, since a capital
  // after a small letter would not be counted.
  int16_t n = 0;
  for (const char* p = signature; *p >= 'A' && *p <= 'Z'; ++p) ++n;
  return n;
}
int16_t max_args_of(const char* signature) {
  // With a "." the length says nothing about the count, so the general limit applies; otherwise
  // each letter is one argument, and "Rl" gives 2.
  if (std::strchr(signature, '.')) return SFUNC_MAX_ARGS;
  return static_cast<int16_t>(std::strlen(signature));
}

// Sorts a letter into convert to this type, keep as it is, or stop. The closing zero of an empty
// signature and a "." also come out as SFUNC_KIND_STOP, so a walk that meets them ends without
// converting.
uint8_t kind_of(char letter) {
  letter = win::AnsiUpper(letter);
  if (converts(letter)) return letter_type(letter);
  return letter == 'A' || letter == 'V' ? SFUNC_KIND_KEEP : SFUNC_KIND_STOP;
}

// The walk of a call's arguments along the signature: a letter before "."
// or the last letter stands for every further argument.
void convert_by_signature(const char* signature, int16_t count, Value* arguments) {
  const char* p = signature;
  for (int16_t i = 0; i < count; ++i) {
    const uint8_t kind = kind_of(*p);
    if (kind == SFUNC_KIND_STOP) break;  // a letter of no known type converts nothing further
    if (kind != SFUNC_KIND_KEEP) ev_convert(&arguments[i], kind);
    // Steps on unless the next character is the end or the "."; in both cases the present letter
    // goes on serving. With "LSa." and four arguments the letters used are L, S, a, a.
    if (p[1] && p[1] != '.') ++p;
  }
}

// Works out once what every call of the entry takes from its signature:
// the kinds of the positions that walk visits, in order.
void shape_entry(SysFuncEntry* e) {
  const char* signature = e->signature;
  // Remembers the string's address, not its text. ev_sfunc_invoke compares the addresses, so an
  // entry given another signature string is shaped again, while letters altered inside the same
  // string would go unnoticed.
  e->shape_of = signature;
  e->min_args = min_args_of(signature);
  e->max_args = max_args_of(signature);
  // Zero means that no kinds are held. It is set before the loop so that the early return for a
  // long signature leaves it standing, and ev_sfunc_invoke then takes convert_by_signature.
  e->kind_count = 0;
  uint8_t n = 0;
  for (const char* p = signature; *p; ++p) {
    // Tested before the store, so that kinds is not written past its end. A signature with exactly
    // SFUNC_MAX_KINDS letters still fits, because the loop breaks at its last letter before this
    // test comes round again.
    if (n == SFUNC_MAX_KINDS) return;  // too long to hold: walked on each call
    e->kinds[n++] = kind_of(*p);
    // A letter before "." is the last one stored; convert_by_shape repeats it. "LSa." gives three
    // kinds: integer, text and keep.
    if (!p[1] || p[1] == '.') break;
  }
  e->kind_count = n;
}

// The same conversions as convert_by_signature, from the entry's shape.
void convert_by_shape(const SysFuncEntry& e, int16_t count, Value* arguments) {
  // Needs at least one kind, for with none the index would be -1; ev_sfunc_invoke tests kind_count
  // first.
  const int last = e.kind_count - 1;
  for (int16_t i = 0; i < count; ++i) {
    // Arguments beyond the last kind share it: with three kinds, argument 1 uses kind 1, while
    // arguments 2, 3 and 4 use kind 2.
    const uint8_t kind = e.kinds[i < last ? i : last];
    // Stop ends the whole walk, whereas keep passes over one argument. Mixing the two up would
    // leave later arguments unconverted, or convert those behind an unknown letter.
    if (kind == SFUNC_KIND_STOP) break;
    if (kind == SFUNC_KIND_KEEP) continue;
    Value& v = arguments[i];
    // A value already of the kind is left as it is, as ev_convert leaves it.
    if (v.type == kind || (kind == VT_NUMBER && (v.type == VT_INTEGER || v.type == VT_REAL)))
      continue;
    ev_convert(&v, kind);
  }
}

// Calls the handler through the pointer that suits the entry's result kind and stores the answer
// in out. A branch whose pointer is null leaves the switch and reaches the note at the end, which
// records the function as not bound; out is not written then.
void call_handler(const SysFuncEntry& e, int16_t id, int16_t count, Value* arguments, Value* out) {
  const SfuncHandler& h = e.handler;
  switch (e.result) {
    case VT_STRING:
      if (h.string_fn) return ev_set_string_block(out, h.string_fn(count, arguments));
      break;
    case VT_INTEGER:
      if (h.integer_fn) return ev_set_integer(out, h.integer_fn(count, arguments));
      break;
    case VT_SYMBOL:
      // A symbol handler answers its symbol as an integer and so shares integer_fn; only the
      // setter differs.
      if (h.integer_fn) return ev_set_symbol(out, h.integer_fn(count, arguments));
      break;
    case VT_REAL:
      if (h.real_fn) {
        // Gives the handler a place for its result, so that it can return a pointer to it. The
        // number is copied into out before work goes out of scope. A null answer leaves out as it
        // was and is not noted as an unbound function.
        double work = 0;
        const double* result = h.real_fn(count, arguments, &work);
        if (result) ev_set_real(out, *result);
        return;
      }
      break;
    default:
      // Numbers, lists and the kinds without a case of their own come here. The handler gets out
      // itself and may fill it and return it, as GetNumber does, or return a value held elsewhere.
      if (h.value_fn) {
        const Value* result = h.value_fn(out, count, arguments);
        // Copied only from another place, as memcpy must not be given overlapping memory. Null
        // means that the handler supplied nothing more, and out stays as it is.
        if (result && result != out) std::memcpy(out, result, sizeof(Value));
        return;
      }
      break;
  }
  // The function's handler is not bound: the call answers the empty value.
  char name[kNameBuffer];
  load_name(id, name);
  // Uses the id's digits when the string table has no name for it. The temporary from to_string
  // lives until the end of this statement, by which time its characters have been joined into
  // note.
  std::string note = std::string("sfunc ") + (name[0] ? name : std::to_string(id).c_str());
  stub_note(note.c_str());
}

}  // namespace

// Answers 1 when the table is ready and 0 when the memory cannot be had. A second call changes
// nothing, so entries altered since the first one keep their state.
int16_t ev_sfunc_init() {
  if (table_block) return 1;
  MemBlockRef block = mem_alloc(SFUNC_COUNT * static_cast<int32_t>(sizeof(SysFuncEntry)),
                                MEM_MOVABLE | MEM_ZEROINIT);
  if (!block) return 0;
  // The entries are put together here and copied over at the end. Until table_block is set,
  // ev_sfunc_entry answers null, so a half-built entry cannot be seen.
  SysFuncEntry built[SFUNC_COUNT] = {};
  for (int i = 0; i < SFUNC_COUNT; ++i) {
    const SfuncRow& r = kRows[i];
    built[i].category = r.category;
    built[i].result = r.result;
    built[i].context = r.context;
    built[i].signature = r.signature;
    // Stored before the families are asked, so a real binding for the same id replaces the stub.
    if (r.stub) built[i].handler.integer_fn = ev_sfunc_stub;
    // Depends on the signature alone, so it can run before the handlers are known.
    shape_entry(&built[i]);
  }
  // The families are taken in this order and a later binding for the same id overwrites an earlier
  // one. A new family has to be added to this list, or its functions end in call_handler's note.
  for (auto family : {sfstr_bindings, sflist_bindings, sfmath_bindings, sfflow_bindings,
                      sfcurs_bindings, sfjump_bindings, sflaunch_bindings, sffile_bindings,
                      sficon_bindings, sfgen_bindings, sfgraf_bindings}) {
    int bound = 0;
    const SfuncBinding* bindings = family(&bound);
    for (int i = 0; i < bound; ++i) {
      // The id becomes a position: 31022 for Find is entry 22. A binding whose id lies outside the
      // table is skipped and not written beyond the array.
      const int index = bindings[i].id - SFUNC_FIRST;
      if (index >= 0 && index < SFUNC_COUNT) built[index].handler = bindings[i].handler;
    }
  }
  // A plain byte copy is enough because the signatures point to string literals, which outlive the
  // block.
  std::memcpy(block, built, sizeof built);
  table_block = block;
  return 1;
}

void ev_sfunc_term() {
  // Only a finished index is freed here; a failed build has already freed its own.
  if (index_built) hash_free(&name_index);
  index_built = false;
  mem_free(table_block);
  // Sends the queries back to the constant rows, makes ev_sfunc_invoke do nothing, and lets
  // ev_sfunc_init build the table anew.
  table_block = nullptr;
}

// Null before ev_sfunc_init, after ev_sfunc_term and for an id outside the table. The pointer
// leads into the block, so it must not be kept beyond ev_sfunc_term.
const SysFuncEntry* ev_sfunc_entry(int16_t id) {
  if (!table_block || !in_table(id)) return nullptr;
  return &entries()[id - SFUNC_FIRST];
}

// Answers the id, or 0 for an empty or unknown name; 0 cannot be an id, since these start at
// 31000. Obsolete functions are found here as well: it is ev_sfunc_lookup_name that turns them
// away.
int16_t ev_sfunc_find(const char* name) {
  if (!name || !*name) return 0;
  char key[kNameBuffer];
  lower_key(name, key);
  if (hold_index()) {
    uint16_t id = hash_lookup(&name_index, key, index_match, nullptr, nullptr);
    // Lets the system take the memory back between lookups. It comes after the lookup because
    // index and id must be read while the index is pinned; hold_index repairs a loss at the next
    // search.
    hash_set_discardable(&name_index, 1);
    return static_cast<int16_t>(id);
  }
  // Without memory for the index the names are loaded and compared one after another: slower, but
  // the search still works.
  for (int16_t id = SFUNC_FIRST; id <= SFUNC_LAST; ++id)
    if (same_name(key, id)) return id;
  return 0;
}

// The lookup for names written in an expression: 0 with the id set, or an error code with the id
// at 0. A null name passes the length test, is not found by ev_sfunc_find and so counts as
// undefined.
int16_t ev_sfunc_lookup_name(const char* name, int16_t* id) {
  if (id) *id = 0;
  // Measured in characters and before the search, because lower_key would cut the name and might
  // then match a function the user did not write.
  if (name && strl_char_count(name) > SFUNC_MAX_NAME) return SFERR_NAME_TOO_LONG;
  int16_t found = ev_sfunc_find(name);
  if (!found) return SFERR_UNDEFINED;
  uint8_t category = row_category(found);
  // An obsolete function such as SetMoov is reported as if it did not exist, although its entry
  // and stub remain for calls by id.
  if (category == SFCAT_OBSOLETE) return SFERR_UNDEFINED;
  if (category == SFCAT_RESERVED) return SFERR_RESERVED;
  if (id) *id = found;
  return 0;
}

// The buffer must hold SFUNC_MAX_NAME + 1 bytes. An id in the table without a name is no error:
// the answer is 0 and the text is empty.
int16_t ev_sfunc_name(int16_t id, char* buffer) {
  if (!buffer) return SFERR_UNDEFINED;
  buffer[0] = '\0';
  if (!in_table(id)) return SFERR_UNDEFINED;
  load_name(id, buffer);
  return 0;
}

// Counted from the signature and not read from the entry's shape, so it also works before
// ev_sfunc_init and for a signature not yet shaped again. An id outside the table gives 0, the
// same as a function without required arguments.
int16_t ev_sfunc_min_args(int16_t id) { return in_table(id) ? min_args_of(row_signature(id)) : 0; }

int16_t ev_sfunc_max_args(int16_t id) { return in_table(id) ? max_args_of(row_signature(id)) : 0; }

// The ValueType expected at a position counted from 0, or 255 when none is. For "SLls" index 3 is
// a text and index 4 gives 255; for "LSa." index 7 still rests on the "a" and gives VT_ANY.
uint8_t ev_sfunc_arg_type(int16_t id, int16_t index) {
  if (!in_table(id) || index < 0) return 255;
  const char* signature = row_signature(id);
  const char* p = signature;
  // The test of *p comes before p[1], so the walk does not read past the closing zero when the
  // index is too large.
  for (int16_t i = 0; i < index && *p && p[1] != '.'; ++i) ++p;
  // Past a signature without "." nothing is expected.
  if (!*p) return 255;
  return letter_type(*p);
}

// Answers the context value of the entry, or of the row while there is no block; an id outside the
// table gives 0.
uint8_t ev_sfunc_calc_only(int16_t id) {
  const SysFuncEntry* e = ev_sfunc_entry(id);
  if (e) return e->context;
  return in_table(id) ? kRows[id - SFUNC_FIRST].context : 0;
}

uint8_t ev_sfunc_category(int16_t id) { return in_table(id) ? row_category(id) : 0; }

uint8_t ev_sfunc_result_kind(int16_t id) {
  const SysFuncEntry* e = ev_sfunc_entry(id);
  if (e) return e->result;
  return in_table(id) ? kRows[id - SFUNC_FIRST].result : 0;
}

// Initialize has no required argument, so without this check a value in
// its list would end the list and come out as some other error, or none.
int16_t ev_sfunc_check_arg(int16_t id, int16_t index, int16_t is_name) {
  // An unknown id raises no objection here, as there is no signature to check against.
  if (!in_table(id) || index < 0) return 0;
  // Comes before the type test, because past the end ev_sfunc_arg_type gives 255 and the surplus
  // argument would pass. Initialize has ten letters, so index 9 is accepted and index 10 is one
  // too many.
  if (index >= ev_sfunc_max_args(id)) return SFERR_TOO_MANY_ARGS;
  if (ev_sfunc_arg_type(id, index) == VT_REF && !is_name) return SFERR_NOT_A_VARIABLE;
  return 0;
}

void ev_sfunc_call(NodeId context, int16_t id, int16_t count, Value* arguments, Value* out) {
  if (in_table(id)) ev_sfunc_invoke(context, id, count, arguments, out);
}

// Runs one function. The arguments are converted in place, so the caller's array may hold other
// types afterwards, and it stays the caller's to free. When the table is not built, the id is
// foreign or the count is wrong, it returns with out untouched.
void ev_sfunc_invoke(NodeId context, int16_t id, int16_t count, Value* arguments, Value* out) {
  if (!table_block || !in_table(id)) return;
  SysFuncEntry* e = &reinterpret_cast<SysFuncEntry*>(table_block)[id - SFUNC_FIRST];
  // Must come before the count test, since min_args and max_args belong to the shape and would
  // still describe the former signature.
  if (e->shape_of != e->signature) shape_entry(e);
  // Handlers read as many arguments as the signature names.
  if (count < e->min_args || count > e->max_args || (count > 0 && !arguments)) return;
  // A call whose result nobody takes still runs, for its effects.
  Value scratch;
  // Cleared first so that freeing it at the end is valid even when no handler has written to it.
  ev_clear_value(&scratch);
  Value* result = out ? out : &scratch;
  // Kept in a local, so that calls made from inside a handler unwind in the right order.
  NodeId outer = running_context;
  running_context = context;
  // No entry is reserved; a file that names one gets the empty value.
  if (e->category != SFCAT_RESERVED) {
    // A count of 0 means that the signature is empty or too long for the shape. The slower walk
    // handles both, and for an empty one it has no arguments to visit.
    if (e->kind_count)
      convert_by_shape(*e, count, arguments);
    else
      convert_by_signature(e->signature, count, arguments);
    // A handler's own containers may fail to grow: like every other memory
    // failure of a function, the call gives the empty value.
    try {
      call_handler(*e, id, count, arguments, result);
    } catch (const std::bad_alloc&) {
      // Replaces whatever the handler had written before the memory ran out. The catch does not
      // return, so the context below is restored on this path too.
      ev_clear_value(result);
    }
  }
  running_context = outer;
  // Only the local value is freed; a result given through out belongs to the caller.
  if (!out) ev_free_value(&scratch);
}

// Meaningful while a handler runs; outside a call it is the value the module started with, 0.
NodeId ev_sfunc_context_icon() { return running_context; }

// Sets the evaluator's error word and answers 0, so an integer handler can end with it as its
// return value.
int32_t sfunc_posted() {
  ev_error_word = EVERR_RT_ABORTED;
  return 0;
}

// Looks at neither the count nor the arguments, so it suits rows with an open list such as "a." as
// well as those without arguments.
int32_t ev_sfunc_stub(int16_t, Value*) { return 0; }
