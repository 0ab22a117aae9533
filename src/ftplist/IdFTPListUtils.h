#pragma once

// Every helper of the listing parsers, by concern.

#include "ftplist/IdFTPListDates.h"
#include "ftplist/IdFTPListPermissions.h"
#include "ftplist/IdFTPListText.h"
