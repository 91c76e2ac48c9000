// include/zema/zema.h: the whole public ZEMA runtime in one include.
#pragma once

#include <zema/cdefs.h>
#include <zema/err.h>
#include <zema/mem.h>
#include <zema/assert.h>
#include <zema/lock.h>
#include <zema/thread.h>
#include <zema/utf8.h>
#include <zema/string.h>
#include <zema/env.h>
#include <zema/path.h>
#include <zema/time.h>
#include <zema/fs.h>
#include <zema/file.h>
#include <zema/dir.h>
#include <zema/format.h>
#include <zema/status.h>
#include <zema/errinfo.h>
#include <zema/getopt.h>
#include <zema/stream.h>
#include <zema/message.h>
#include <zema/init.h>
#include <zema/ldr.h>
#include <zema/log.h>
#include <zema/sha256.h>
