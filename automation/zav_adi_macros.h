// Preprocessor helpers for the member and event tables
// (features/zav_adi_members.def, features/zav_adi_events.def). A parameter
// list there is a sequence of ZAV_I4(name) ZAV_BSTR(name) ... items; each item becomes a (kind, C++
// type, name) triple, and the walkers below turn a sequence of triples into the text each use
// needs. No state.
#pragma once

// (The kind of an output is OUTL: Windows' headers define OUT away.)
#define ZAV_I4(n) (I4, LONG, n)
#define ZAV_BSTR(n) (BSTR, BSTR, n)
#define ZAV_OUT(n) (OUTL, LONG*, n)
#define ZAV_RECS(T, n) (RECS, const T*, n)

#define ZAV_CAT(a, b) ZAV_CAT_(a, b)
#define ZAV_CAT_(a, b) a##b
// A walker's output must not contain commas until its end marker has been
// pasted away, so commas (and items holding commas) are produced deferred:
// ZAV_DEFER(m)(x) becomes m (x) in one scan and is expanded by the next.
#define ZAV_EMPTY()
#define ZAV_DEFER(m) m ZAV_EMPTY()
#define ZAV_COMMA() ,

// ", type name" per parameter.
#define ZAV_DECL(seq) ZAV_CAT(ZAV_DECL_A seq, _END)
#define ZAV_DECL_A(k, t, n) ZAV_DEFER(ZAV_COMMA)() t n ZAV_DECL_B
#define ZAV_DECL_B(k, t, n) ZAV_DEFER(ZAV_COMMA)() t n ZAV_DECL_A
#define ZAV_DECL_A_END
#define ZAV_DECL_B_END

// ", DispParam{...}" per parameter.
#define ZAV_DISP(seq) ZAV_CAT(ZAV_DISP_A seq, _END)
#define ZAV_DISP_A(k, t, n) ZAV_DEFER(ZAV_COMMA)() ZAV_DEFER(ZAV_DISP_##k)(n) ZAV_DISP_B
#define ZAV_DISP_B(k, t, n) ZAV_DEFER(ZAV_COMMA)() ZAV_DEFER(ZAV_DISP_##k)(n) ZAV_DISP_A
#define ZAV_DISP_A_END
#define ZAV_DISP_B_END
#define ZAV_DISP_I4(n) \
  ::plat::com::DispParam { #n, VT_I4, ::plat::com::kParamIn }
#define ZAV_DISP_BSTR(n) \
  ::plat::com::DispParam { #n, VT_BSTR, ::plat::com::kParamIn }
#define ZAV_DISP_OUTL(n) \
  ::plat::com::DispParam { #n, VT_BYREF | VT_I4, ::plat::com::kParamOut }
#define ZAV_DISP_RECS(n) \
  ::plat::com::DispParam { #n, VT_I8, ::plat::com::kParamIn }

// ".Add(value)" per parameter, for raising an event from an entry's arguments
// (a record array becomes the data key `key`).
#define ZAV_EVADD(seq) ZAV_CAT(ZAV_EVADD_A seq, _END)
#define ZAV_EVADD_A(k, t, n) ZAV_EVADD_##k(n) ZAV_EVADD_B
#define ZAV_EVADD_B(k, t, n) ZAV_EVADD_##k(n) ZAV_EVADD_A
#define ZAV_EVADD_A_END
#define ZAV_EVADD_B_END
#define ZAV_EVADD_I4(n) .Add(static_cast<LONG>(n))
#define ZAV_EVADD_BSTR(n) .Add(::vonaril::TextView(n))
#define ZAV_EVADD_RECS(n) .Add(static_cast<LONG>(key))

// ", name" per parameter.
#define ZAV_NAMES(seq) ZAV_CAT(ZAV_NAMES_A seq, _END)
#define ZAV_NAMES_A(k, t, n) ZAV_DEFER(ZAV_COMMA)() n ZAV_NAMES_B
#define ZAV_NAMES_B(k, t, n) ZAV_DEFER(ZAV_COMMA)() n ZAV_NAMES_A
#define ZAV_NAMES_A_END
#define ZAV_NAMES_B_END

// Drops the first of its (expanded) arguments: turns ", a, b" lists into "a, b".
#define ZAV_TAIL_(first, ...) __VA_ARGS__
#define ZAV_TAIL(...) ZAV_TAIL_(__VA_ARGS__)

#define ZAV_CXX_METHOD(n) n
#define ZAV_CXX_PROPGET(n) get_##n
#define ZAV_RETDECL_NONE(n)
#define ZAV_RETDECL_I4(n) , LONG* n
#define ZAV_RETDECL_VARIANT(n) , VARIANT* n

// The record type of the ZAV_RECS parameter of a list, nothing for the others.
#define ZAV_RECTYPE(seq) ZAV_CAT(ZAV_RECTYPE_A seq, _END)
#define ZAV_RECTYPE_A(k, t, n) ZAV_RECTYPE_##k(t) ZAV_RECTYPE_B
#define ZAV_RECTYPE_B(k, t, n) ZAV_RECTYPE_##k(t) ZAV_RECTYPE_A
#define ZAV_RECTYPE_A_END
#define ZAV_RECTYPE_B_END
#define ZAV_RECTYPE_I4(t)
#define ZAV_RECTYPE_BSTR(t)
#define ZAV_RECTYPE_OUTL(t)
#define ZAV_RECTYPE_RECS(t) t
