// Runtime/common/log/loggroups.h: the group names of the default logger (runtime groups 0 to
// 31, product groups 32 to 395) and the list that checks the product numbers against them.
// Product data: a group keeps its number for good, so log files stay comparable across builds.
#pragma once

#include <stdint.h>

#define RTLOG_DEFAULT_GROUPS 396

static const char *const kapszLogDefaultGroups[RTLOG_DEFAULT_GROUPS] = {
    "DEFAULT", // 0
    "RT_ASSERT", // 1
    "RT_CRITSECT", // 2
    "RT_DIR", // 3
    "RT_ENV", // 4
    "RT_ERR", // 5
    "RT_FILE", // 6
    "RT_FS", // 7
    "RT_GETOPT", // 8
    "RT_INIT", // 9
    "RT_LDR", // 10
    "RT_LOCKVAL", // 11
    "RT_LOG", // 12
    "RT_MEM", // 13
    "RT_MSG", // 14
    "RT_PATH", // 15
    "RT_PROCESS", // 16
    "RT_SEM", // 17
    "RT_STREAM", // 18
    "RT_STRING", // 19
    "RT_THREAD", // 20
    "RT_TIME", // 21
    "RT_UTF8", // 22
    "RT_CRASH", // 23
    "RT_UNUSED_24", // 24
    "RT_UNUSED_25", // 25
    "RT_UNUSED_26", // 26
    "RT_UNUSED_27", // 27
    "RT_UNUSED_28", // 28
    "RT_UNUSED_29", // 29
    "RT_UNUSED_30", // 30
    "RT_UNUSED_31", // 31
    "DEFAULT", // 32
    "STUB", // 33
    "STUB_OPEN", // 34
    "STUB_READ", // 35
    "STUB_WRITE", // 36
    "STUB_CLOSE", // 37
    "STUB_CHECK", // 38
    "STUB_STATE", // 39
    "STUB_ERROR", // 40
    "STUB_RETRY", // 41
    "STUB_TIMING", // 42
    "STUB_DEBUG", // 43
    "PKG", // 44
    "PKG_OPEN", // 45
    "PKG_READ", // 46
    "PKG_WRITE", // 47
    "PKG_CLOSE", // 48
    "PKG_CHECK", // 49
    "PKG_STATE", // 50
    "PKG_ERROR", // 51
    "PKG_RETRY", // 52
    "PKG_TIMING", // 53
    "PKG_DEBUG", // 54
    "CAB", // 55
    "CAB_OPEN", // 56
    "CAB_READ", // 57
    "CAB_WRITE", // 58
    "CAB_CLOSE", // 59
    "CAB_CHECK", // 60
    "CAB_STATE", // 61
    "CAB_ERROR", // 62
    "CAB_RETRY", // 63
    "CAB_TIMING", // 64
    "CAB_DEBUG", // 65
    "MSI", // 66
    "MSI_OPEN", // 67
    "MSI_READ", // 68
    "MSI_WRITE", // 69
    "MSI_CLOSE", // 70
    "MSI_CHECK", // 71
    "MSI_STATE", // 72
    "MSI_ERROR", // 73
    "MSI_RETRY", // 74
    "MSI_TIMING", // 75
    "MSI_DEBUG", // 76
    "XTRACT", // 77
    "XTRACT_OPEN", // 78
    "XTRACT_READ", // 79
    "XTRACT_WRITE", // 80
    "XTRACT_CLOSE", // 81
    "XTRACT_CHECK", // 82
    "XTRACT_STATE", // 83
    "XTRACT_ERROR", // 84
    "XTRACT_RETRY", // 85
    "XTRACT_TIMING", // 86
    "XTRACT_DEBUG", // 87
    "CLEANUP", // 88
    "CLEANUP_OPEN", // 89
    "CLEANUP_READ", // 90
    "CLEANUP_WRITE", // 91
    "CLEANUP_CLOSE", // 92
    "CLEANUP_CHECK", // 93
    "CLEANUP_STATE", // 94
    "CLEANUP_ERROR", // 95
    "CLEANUP_RETRY", // 96
    "CLEANUP_TIMING", // 97
    "CLEANUP_DEBUG", // 98
    "CERT", // 99
    "CERT_OPEN", // 100
    "CERT_READ", // 101
    "CERT_WRITE", // 102
    "CERT_CLOSE", // 103
    "CERT_CHECK", // 104
    "CERT_STATE", // 105
    "CERT_ERROR", // 106
    "CERT_RETRY", // 107
    "CERT_TIMING", // 108
    "CERT_DEBUG", // 109
    "CUSTFILES", // 110
    "CUSTFILES_OPEN", // 111
    "CUSTFILES_READ", // 112
    "CUSTFILES_WRITE", // 113
    "CUSTFILES_CLOSE", // 114
    "CUSTFILES_CHECK", // 115
    "CUSTFILES_STATE", // 116
    "CUSTFILES_ERROR", // 117
    "CUSTFILES_RETRY", // 118
    "CUSTFILES_TIMING", // 119
    "CUSTFILES_DEBUG", // 120
    "MSGS", // 121
    "MSGS_OPEN", // 122
    "MSGS_READ", // 123
    "MSGS_WRITE", // 124
    "MSGS_CLOSE", // 125
    "MSGS_CHECK", // 126
    "MSGS_STATE", // 127
    "MSGS_ERROR", // 128
    "MSGS_RETRY", // 129
    "MSGS_TIMING", // 130
    "MSGS_DEBUG", // 131
    "EXIT", // 132
    "EXIT_OPEN", // 133
    "EXIT_READ", // 134
    "EXIT_WRITE", // 135
    "EXIT_CLOSE", // 136
    "EXIT_CHECK", // 137
    "EXIT_STATE", // 138
    "EXIT_ERROR", // 139
    "EXIT_RETRY", // 140
    "EXIT_TIMING", // 141
    "EXIT_DEBUG", // 142
    "RSRC", // 143
    "RSRC_OPEN", // 144
    "RSRC_READ", // 145
    "RSRC_WRITE", // 146
    "RSRC_CLOSE", // 147
    "RSRC_CHECK", // 148
    "RSRC_STATE", // 149
    "RSRC_ERROR", // 150
    "RSRC_RETRY", // 151
    "RSRC_TIMING", // 152
    "RSRC_DEBUG", // 153
    "INST", // 154
    "INST_OPEN", // 155
    "INST_READ", // 156
    "INST_WRITE", // 157
    "INST_CLOSE", // 158
    "INST_CHECK", // 159
    "INST_STATE", // 160
    "INST_ERROR", // 161
    "INST_RETRY", // 162
    "INST_TIMING", // 163
    "INST_DEBUG", // 164
    "REBOOT", // 165
    "REBOOT_OPEN", // 166
    "REBOOT_READ", // 167
    "REBOOT_WRITE", // 168
    "REBOOT_CLOSE", // 169
    "REBOOT_CHECK", // 170
    "REBOOT_STATE", // 171
    "REBOOT_ERROR", // 172
    "REBOOT_RETRY", // 173
    "REBOOT_TIMING", // 174
    "REBOOT_DEBUG", // 175
    "UI", // 176
    "UI_OPEN", // 177
    "UI_READ", // 178
    "UI_WRITE", // 179
    "UI_CLOSE", // 180
    "UI_CHECK", // 181
    "UI_STATE", // 182
    "UI_ERROR", // 183
    "UI_RETRY", // 184
    "UI_TIMING", // 185
    "UI_DEBUG", // 186
    "CMDLINE", // 187
    "CMDLINE_OPEN", // 188
    "CMDLINE_READ", // 189
    "CMDLINE_WRITE", // 190
    "CMDLINE_CLOSE", // 191
    "CMDLINE_CHECK", // 192
    "CMDLINE_STATE", // 193
    "CMDLINE_ERROR", // 194
    "CMDLINE_RETRY", // 195
    "CMDLINE_TIMING", // 196
    "CMDLINE_DEBUG", // 197
    "TEMP", // 198
    "TEMP_OPEN", // 199
    "TEMP_READ", // 200
    "TEMP_WRITE", // 201
    "TEMP_CLOSE", // 202
    "TEMP_CHECK", // 203
    "TEMP_STATE", // 204
    "TEMP_ERROR", // 205
    "TEMP_RETRY", // 206
    "TEMP_TIMING", // 207
    "TEMP_DEBUG", // 208
    "PATHS", // 209
    "PATHS_OPEN", // 210
    "PATHS_READ", // 211
    "PATHS_WRITE", // 212
    "PATHS_CLOSE", // 213
    "PATHS_CHECK", // 214
    "PATHS_STATE", // 215
    "PATHS_ERROR", // 216
    "PATHS_RETRY", // 217
    "PATHS_TIMING", // 218
    "PATHS_DEBUG", // 219
    "REG", // 220
    "REG_OPEN", // 221
    "REG_READ", // 222
    "REG_WRITE", // 223
    "REG_CLOSE", // 224
    "REG_CHECK", // 225
    "REG_STATE", // 226
    "REG_ERROR", // 227
    "REG_RETRY", // 228
    "REG_TIMING", // 229
    "REG_DEBUG", // 230
    "SVC", // 231
    "SVC_OPEN", // 232
    "SVC_READ", // 233
    "SVC_WRITE", // 234
    "SVC_CLOSE", // 235
    "SVC_CHECK", // 236
    "SVC_STATE", // 237
    "SVC_ERROR", // 238
    "SVC_RETRY", // 239
    "SVC_TIMING", // 240
    "SVC_DEBUG", // 241
    "DRV", // 242
    "DRV_OPEN", // 243
    "DRV_READ", // 244
    "DRV_WRITE", // 245
    "DRV_CLOSE", // 246
    "DRV_CHECK", // 247
    "DRV_STATE", // 248
    "DRV_ERROR", // 249
    "DRV_RETRY", // 250
    "DRV_TIMING", // 251
    "DRV_DEBUG", // 252
    "NET", // 253
    "NET_OPEN", // 254
    "NET_READ", // 255
    "NET_WRITE", // 256
    "NET_CLOSE", // 257
    "NET_CHECK", // 258
    "NET_STATE", // 259
    "NET_ERROR", // 260
    "NET_RETRY", // 261
    "NET_TIMING", // 262
    "NET_DEBUG", // 263
    "USB", // 264
    "USB_OPEN", // 265
    "USB_READ", // 266
    "USB_WRITE", // 267
    "USB_CLOSE", // 268
    "USB_CHECK", // 269
    "USB_STATE", // 270
    "USB_ERROR", // 271
    "USB_RETRY", // 272
    "USB_TIMING", // 273
    "USB_DEBUG", // 274
    "AUDIO", // 275
    "AUDIO_OPEN", // 276
    "AUDIO_READ", // 277
    "AUDIO_WRITE", // 278
    "AUDIO_CLOSE", // 279
    "AUDIO_CHECK", // 280
    "AUDIO_STATE", // 281
    "AUDIO_ERROR", // 282
    "AUDIO_RETRY", // 283
    "AUDIO_TIMING", // 284
    "AUDIO_DEBUG", // 285
    "VIDEO", // 286
    "VIDEO_OPEN", // 287
    "VIDEO_READ", // 288
    "VIDEO_WRITE", // 289
    "VIDEO_CLOSE", // 290
    "VIDEO_CHECK", // 291
    "VIDEO_STATE", // 292
    "VIDEO_ERROR", // 293
    "VIDEO_RETRY", // 294
    "VIDEO_TIMING", // 295
    "VIDEO_DEBUG", // 296
    "DISK", // 297
    "DISK_OPEN", // 298
    "DISK_READ", // 299
    "DISK_WRITE", // 300
    "DISK_CLOSE", // 301
    "DISK_CHECK", // 302
    "DISK_STATE", // 303
    "DISK_ERROR", // 304
    "DISK_RETRY", // 305
    "DISK_TIMING", // 306
    "DISK_DEBUG", // 307
    "SHARE", // 308
    "SHARE_OPEN", // 309
    "SHARE_READ", // 310
    "SHARE_WRITE", // 311
    "SHARE_CLOSE", // 312
    "SHARE_CHECK", // 313
    "SHARE_STATE", // 314
    "SHARE_ERROR", // 315
    "SHARE_RETRY", // 316
    "SHARE_TIMING", // 317
    "SHARE_DEBUG", // 318
    "GUEST", // 319
    "GUEST_OPEN", // 320
    "GUEST_READ", // 321
    "GUEST_WRITE", // 322
    "GUEST_CLOSE", // 323
    "GUEST_CHECK", // 324
    "GUEST_STATE", // 325
    "GUEST_ERROR", // 326
    "GUEST_RETRY", // 327
    "GUEST_TIMING", // 328
    "GUEST_DEBUG", // 329
    "HOST", // 330
    "HOST_OPEN", // 331
    "HOST_READ", // 332
    "HOST_WRITE", // 333
    "HOST_CLOSE", // 334
    "HOST_CHECK", // 335
    "HOST_STATE", // 336
    "HOST_ERROR", // 337
    "HOST_RETRY", // 338
    "HOST_TIMING", // 339
    "HOST_DEBUG", // 340
    "UPDATE", // 341
    "UPDATE_OPEN", // 342
    "UPDATE_READ", // 343
    "UPDATE_WRITE", // 344
    "UPDATE_CLOSE", // 345
    "UPDATE_CHECK", // 346
    "UPDATE_STATE", // 347
    "UPDATE_ERROR", // 348
    "UPDATE_RETRY", // 349
    "UPDATE_TIMING", // 350
    "UPDATE_DEBUG", // 351
    "LICENSE", // 352
    "LICENSE_OPEN", // 353
    "LICENSE_READ", // 354
    "LICENSE_WRITE", // 355
    "LICENSE_CLOSE", // 356
    "LICENSE_CHECK", // 357
    "LICENSE_STATE", // 358
    "LICENSE_ERROR", // 359
    "LICENSE_RETRY", // 360
    "LICENSE_TIMING", // 361
    "LICENSE_DEBUG", // 362
    "SIGN", // 363
    "SIGN_OPEN", // 364
    "SIGN_READ", // 365
    "SIGN_WRITE", // 366
    "SIGN_CLOSE", // 367
    "SIGN_CHECK", // 368
    "SIGN_STATE", // 369
    "SIGN_ERROR", // 370
    "SIGN_RETRY", // 371
    "SIGN_TIMING", // 372
    "SIGN_DEBUG", // 373
    "HASH", // 374
    "HASH_OPEN", // 375
    "HASH_READ", // 376
    "HASH_WRITE", // 377
    "HASH_CLOSE", // 378
    "HASH_CHECK", // 379
    "HASH_STATE", // 380
    "HASH_ERROR", // 381
    "HASH_RETRY", // 382
    "HASH_TIMING", // 383
    "HASH_DEBUG", // 384
    "REPORT", // 385
    "REPORT_OPEN", // 386
    "REPORT_READ", // 387
    "REPORT_WRITE", // 388
    "REPORT_CLOSE", // 389
    "REPORT_CHECK", // 390
    "REPORT_STATE", // 391
    "REPORT_ERROR", // 392
    "REPORT_RETRY", // 393
    "REPORT_TIMING", // 394
    "REPORT_DEBUG", // 395
};

/** A product group number and the name the table must hold there; the group's identifier is the
 *  name after "LOG_GROUP_" (the same literals as the table's, so the image holds each name once).
 */
struct RTLOGGROUPCHECK
{
    uint16_t iGroup;
    const char *pszName;
};

static const RTLOGGROUPCHECK kaLogDefaultGroupChecks[] = {
    {33, "STUB"},
    {34, "STUB_OPEN"},
    {35, "STUB_READ"},
    {36, "STUB_WRITE"},
    {37, "STUB_CLOSE"},
    {38, "STUB_CHECK"},
    {39, "STUB_STATE"},
    {40, "STUB_ERROR"},
    {41, "STUB_RETRY"},
    {42, "STUB_TIMING"},
    {43, "STUB_DEBUG"},
    {44, "PKG"},
    {45, "PKG_OPEN"},
    {46, "PKG_READ"},
    {47, "PKG_WRITE"},
    {48, "PKG_CLOSE"},
    {49, "PKG_CHECK"},
    {50, "PKG_STATE"},
    {51, "PKG_ERROR"},
    {52, "PKG_RETRY"},
    {53, "PKG_TIMING"},
    {54, "PKG_DEBUG"},
    {55, "CAB"},
    {56, "CAB_OPEN"},
    {57, "CAB_READ"},
    {58, "CAB_WRITE"},
    {59, "CAB_CLOSE"},
    {60, "CAB_CHECK"},
    {61, "CAB_STATE"},
    {62, "CAB_ERROR"},
    {63, "CAB_RETRY"},
    {64, "CAB_TIMING"},
    {65, "CAB_DEBUG"},
    {66, "MSI"},
    {67, "MSI_OPEN"},
    {68, "MSI_READ"},
    {69, "MSI_WRITE"},
    {70, "MSI_CLOSE"},
    {71, "MSI_CHECK"},
    {72, "MSI_STATE"},
    {73, "MSI_ERROR"},
    {74, "MSI_RETRY"},
    {75, "MSI_TIMING"},
    {76, "MSI_DEBUG"},
    {77, "XTRACT"},
    {78, "XTRACT_OPEN"},
    {79, "XTRACT_READ"},
    {80, "XTRACT_WRITE"},
    {81, "XTRACT_CLOSE"},
    {82, "XTRACT_CHECK"},
    {83, "XTRACT_STATE"},
    {84, "XTRACT_ERROR"},
    {85, "XTRACT_RETRY"},
    {86, "XTRACT_TIMING"},
    {87, "XTRACT_DEBUG"},
    {88, "CLEANUP"},
    {89, "CLEANUP_OPEN"},
    {90, "CLEANUP_READ"},
    {91, "CLEANUP_WRITE"},
    {92, "CLEANUP_CLOSE"},
    {93, "CLEANUP_CHECK"},
    {94, "CLEANUP_STATE"},
    {95, "CLEANUP_ERROR"},
    {96, "CLEANUP_RETRY"},
    {97, "CLEANUP_TIMING"},
    {98, "CLEANUP_DEBUG"},
    {99, "CERT"},
    {100, "CERT_OPEN"},
    {101, "CERT_READ"},
    {102, "CERT_WRITE"},
    {103, "CERT_CLOSE"},
    {104, "CERT_CHECK"},
    {105, "CERT_STATE"},
    {106, "CERT_ERROR"},
    {107, "CERT_RETRY"},
    {108, "CERT_TIMING"},
    {109, "CERT_DEBUG"},
    {110, "CUSTFILES"},
    {111, "CUSTFILES_OPEN"},
    {112, "CUSTFILES_READ"},
    {113, "CUSTFILES_WRITE"},
    {114, "CUSTFILES_CLOSE"},
    {115, "CUSTFILES_CHECK"},
    {116, "CUSTFILES_STATE"},
    {117, "CUSTFILES_ERROR"},
    {118, "CUSTFILES_RETRY"},
    {119, "CUSTFILES_TIMING"},
    {120, "CUSTFILES_DEBUG"},
    {121, "MSGS"},
    {122, "MSGS_OPEN"},
    {123, "MSGS_READ"},
    {124, "MSGS_WRITE"},
    {125, "MSGS_CLOSE"},
    {126, "MSGS_CHECK"},
    {127, "MSGS_STATE"},
    {128, "MSGS_ERROR"},
    {129, "MSGS_RETRY"},
    {130, "MSGS_TIMING"},
    {131, "MSGS_DEBUG"},
    {132, "EXIT"},
    {133, "EXIT_OPEN"},
    {134, "EXIT_READ"},
    {135, "EXIT_WRITE"},
    {136, "EXIT_CLOSE"},
    {137, "EXIT_CHECK"},
    {138, "EXIT_STATE"},
    {139, "EXIT_ERROR"},
    {140, "EXIT_RETRY"},
    {141, "EXIT_TIMING"},
    {142, "EXIT_DEBUG"},
    {143, "RSRC"},
    {144, "RSRC_OPEN"},
    {145, "RSRC_READ"},
    {146, "RSRC_WRITE"},
    {147, "RSRC_CLOSE"},
    {148, "RSRC_CHECK"},
    {149, "RSRC_STATE"},
    {150, "RSRC_ERROR"},
    {151, "RSRC_RETRY"},
    {152, "RSRC_TIMING"},
    {153, "RSRC_DEBUG"},
    {154, "INST"},
    {155, "INST_OPEN"},
    {156, "INST_READ"},
    {157, "INST_WRITE"},
    {158, "INST_CLOSE"},
    {159, "INST_CHECK"},
    {160, "INST_STATE"},
    {161, "INST_ERROR"},
    {162, "INST_RETRY"},
    {163, "INST_TIMING"},
    {164, "INST_DEBUG"},
    {165, "REBOOT"},
    {166, "REBOOT_OPEN"},
    {167, "REBOOT_READ"},
    {168, "REBOOT_WRITE"},
    {169, "REBOOT_CLOSE"},
    {170, "REBOOT_CHECK"},
    {171, "REBOOT_STATE"},
    {172, "REBOOT_ERROR"},
    {173, "REBOOT_RETRY"},
    {174, "REBOOT_TIMING"},
    {175, "REBOOT_DEBUG"},
    {176, "UI"},
    {177, "UI_OPEN"},
    {178, "UI_READ"},
    {179, "UI_WRITE"},
    {180, "UI_CLOSE"},
    {181, "UI_CHECK"},
    {182, "UI_STATE"},
    {183, "UI_ERROR"},
    {184, "UI_RETRY"},
    {185, "UI_TIMING"},
    {186, "UI_DEBUG"},
    {187, "CMDLINE"},
    {188, "CMDLINE_OPEN"},
    {189, "CMDLINE_READ"},
    {190, "CMDLINE_WRITE"},
    {191, "CMDLINE_CLOSE"},
    {192, "CMDLINE_CHECK"},
    {193, "CMDLINE_STATE"},
    {194, "CMDLINE_ERROR"},
    {195, "CMDLINE_RETRY"},
    {196, "CMDLINE_TIMING"},
    {197, "CMDLINE_DEBUG"},
    {198, "TEMP"},
    {199, "TEMP_OPEN"},
    {200, "TEMP_READ"},
    {201, "TEMP_WRITE"},
    {202, "TEMP_CLOSE"},
    {203, "TEMP_CHECK"},
    {204, "TEMP_STATE"},
    {205, "TEMP_ERROR"},
    {206, "TEMP_RETRY"},
    {207, "TEMP_TIMING"},
    {208, "TEMP_DEBUG"},
    {209, "PATHS"},
    {210, "PATHS_OPEN"},
    {211, "PATHS_READ"},
    {212, "PATHS_WRITE"},
    {213, "PATHS_CLOSE"},
    {214, "PATHS_CHECK"},
    {215, "PATHS_STATE"},
    {216, "PATHS_ERROR"},
    {217, "PATHS_RETRY"},
    {218, "PATHS_TIMING"},
    {219, "PATHS_DEBUG"},
    {220, "REG"},
    {221, "REG_OPEN"},
    {222, "REG_READ"},
    {223, "REG_WRITE"},
    {224, "REG_CLOSE"},
    {225, "REG_CHECK"},
    {226, "REG_STATE"},
    {227, "REG_ERROR"},
    {228, "REG_RETRY"},
    {229, "REG_TIMING"},
    {230, "REG_DEBUG"},
    {231, "SVC"},
    {232, "SVC_OPEN"},
    {233, "SVC_READ"},
    {234, "SVC_WRITE"},
    {235, "SVC_CLOSE"},
    {236, "SVC_CHECK"},
    {237, "SVC_STATE"},
    {238, "SVC_ERROR"},
    {239, "SVC_RETRY"},
    {240, "SVC_TIMING"},
    {241, "SVC_DEBUG"},
    {242, "DRV"},
    {243, "DRV_OPEN"},
    {244, "DRV_READ"},
    {245, "DRV_WRITE"},
    {246, "DRV_CLOSE"},
    {247, "DRV_CHECK"},
    {248, "DRV_STATE"},
    {249, "DRV_ERROR"},
    {250, "DRV_RETRY"},
    {251, "DRV_TIMING"},
    {252, "DRV_DEBUG"},
    {253, "NET"},
    {254, "NET_OPEN"},
    {255, "NET_READ"},
    {256, "NET_WRITE"},
    {257, "NET_CLOSE"},
    {258, "NET_CHECK"},
    {259, "NET_STATE"},
    {260, "NET_ERROR"},
    {261, "NET_RETRY"},
    {262, "NET_TIMING"},
    {263, "NET_DEBUG"},
    {264, "USB"},
    {265, "USB_OPEN"},
    {266, "USB_READ"},
    {267, "USB_WRITE"},
    {268, "USB_CLOSE"},
    {269, "USB_CHECK"},
    {270, "USB_STATE"},
    {271, "USB_ERROR"},
    {272, "USB_RETRY"},
    {273, "USB_TIMING"},
    {274, "USB_DEBUG"},
    {275, "AUDIO"},
    {276, "AUDIO_OPEN"},
    {277, "AUDIO_READ"},
    {278, "AUDIO_WRITE"},
    {279, "AUDIO_CLOSE"},
    {280, "AUDIO_CHECK"},
    {281, "AUDIO_STATE"},
    {282, "AUDIO_ERROR"},
    {283, "AUDIO_RETRY"},
    {284, "AUDIO_TIMING"},
    {285, "AUDIO_DEBUG"},
    {286, "VIDEO"},
    {287, "VIDEO_OPEN"},
    {288, "VIDEO_READ"},
    {289, "VIDEO_WRITE"},
    {290, "VIDEO_CLOSE"},
    {291, "VIDEO_CHECK"},
    {292, "VIDEO_STATE"},
    {293, "VIDEO_ERROR"},
    {294, "VIDEO_RETRY"},
    {295, "VIDEO_TIMING"},
    {296, "VIDEO_DEBUG"},
    {297, "DISK"},
    {298, "DISK_OPEN"},
    {299, "DISK_READ"},
    {300, "DISK_WRITE"},
    {301, "DISK_CLOSE"},
    {302, "DISK_CHECK"},
    {303, "DISK_STATE"},
    {304, "DISK_ERROR"},
    {305, "DISK_RETRY"},
    {306, "DISK_TIMING"},
    {307, "DISK_DEBUG"},
    {308, "SHARE"},
    {309, "SHARE_OPEN"},
    {310, "SHARE_READ"},
    {311, "SHARE_WRITE"},
    {312, "SHARE_CLOSE"},
    {313, "SHARE_CHECK"},
    {314, "SHARE_STATE"},
};
