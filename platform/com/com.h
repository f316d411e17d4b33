// The whole COM stand-in in one include.
#pragma once

#include "platform/com/apartment.h"
#include "platform/com/bstr.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/connection.h"
#include "platform/com/dispatch.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/error_info.h"
#include "platform/com/global_interface_table.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/message.h"
#include "platform/com/module.h"
#include "platform/com/type_info.h"
#include "platform/com/variant.h"
