/* Adrona: the address-refinement client library (Adrona.dll on Windows;
   libAdrona.so, loaded as "Adrona.dll", elsewhere).

   The host names the engine once (SetEngineProp), submits one query at a time
   (CleanAddr: one TCP connection, one request, one reply) and then reads the
   reply's header fields and candidate records with the getters. The library
   keeps the last reply in one library-wide result area; a getter reads that
   area as it stands. Texts are bytes of the ANSI code page (949 unless
   ZAV_ANSI_CODEPAGE says otherwise). Output buffers are the caller's and
   must hold at least the bytes given below; the getters always end them with
   a NUL.

   Any thread may call. Queries of two threads run one after the other, and a
   getter sees a whole reply, but there is still one area: a host that
   queries from several threads must read the getters of a reply before it
   starts the next query. Settings (Adrona.ini) and the log (Adrona.log) are
   described in the README. */
#ifndef ADRONA_ADRONA_H_
#define ADRONA_ADRONA_H_

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32
#define ADRONA_API /* Adrona.dll exports the entries of adrona.def */
#else
#define ADRONA_API __attribute__((visibility("default")))
#endif

/* The total number of candidates of the reply, or 0 on any failure (then the
   log says why). nBlockNo is the block (page) to fetch, 0 to 999. */
ADRONA_API int CleanAddr(const char* szField1, const char* szField2, const char* szField3,
                         const char* szFlag, int nBlockNo);
/* Record nIndex (0-based) of the reply, or the empty text. szOut: 1081 bytes. */
ADRONA_API void GetAddrList(int nIndex, char* szOut);
ADRONA_API void GetBlockCnt(char* szOut);    /* 3 bytes: 2 characters */
ADRONA_API void GetEngineProp(char* szOut);  /* 64 bytes: the engine address */
ADRONA_API void GetIsNextBlock(char* szOut); /* 2 bytes: 1 character */
ADRONA_API void GetResultCode(char* szOut);  /* 7 bytes: 6 characters */
ADRONA_API void GetResultMsg(char* szOut);   /* 81 bytes: 80 characters */
ADRONA_API void GetTotalCnt(char* szOut);    /* 4 bytes: 3 characters */
/* 1 when accepted: an address of at most 63 characters and a port of 1 to
   65534. 0 otherwise, and no engine is set. Queries connect only to a dotted
   IPv4 address; names are not looked up. */
ADRONA_API int SetEngineProp(const char* szEngineAddr, unsigned int nEnginePort);

#ifdef __cplusplus
}
#endif

#endif /* ADRONA_ADRONA_H_ */
