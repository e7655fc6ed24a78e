// Basic types, handles and packing macros of the desktop interface.
//
// Handles are small integers that fit in 16 bits, since programs keep them in
// 16-bit window words and record fields. WPARAM carries 16-bit values; LPARAM
// is pointer-sized so in-process messages can carry pointers.
#pragma once

#include <cstddef>
#include <cstdint>

#define FAR
#define NEAR
#define PASCAL
#define WINAPI
#define CALLBACK
#define _export
#define __export

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef char CHAR;
typedef char* LPSTR;
typedef char* PSTR;
typedef char* NPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef WORD* LPWORD;
typedef DWORD* LPDWORD;
typedef int* LPINT;
typedef LONG* LPLONG;
typedef BOOL* LPBOOL;

typedef uint16_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;

typedef uint16_t HANDLE;
typedef HANDLE HWND;
typedef HANDLE HINSTANCE;
typedef HANDLE HMODULE;
typedef HANDLE HTASK;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef HANDLE GLOBALHANDLE;
typedef HANDLE LOCALHANDLE;
typedef HANDLE HRSRC;
typedef HANDLE HDC;
typedef HANDLE HGDIOBJ;
typedef HANDLE HPEN;
typedef HANDLE HBRUSH;
typedef HANDLE HFONT;
typedef HANDLE HBITMAP;
typedef HANDLE HRGN;
typedef HANDLE HPALETTE;
typedef HANDLE HMENU;
typedef HANDLE HICON;
typedef HANDLE HCURSOR;
typedef HANDLE HACCEL;
typedef HANDLE HHOOK;
typedef HANDLE HDWP;
typedef HANDLE* LPHANDLE;
typedef int HFILE;
typedef WORD ATOM;
typedef DWORD COLORREF;

#define HFILE_ERROR ((HFILE)-1)

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef intptr_t (*FARPROC)();
typedef BOOL (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagPOINT { int x; int y; } POINT, *LPPOINT, *PPOINT;
typedef struct tagSIZE { int cx; int cy; } SIZE, *LPSIZE;
typedef struct tagRECT { int left; int top; int right; int bottom; } RECT, *LPRECT, *PRECT;
typedef const RECT* LPCRECT;

#define MAKEWORD(lo, hi) ((WORD)(((BYTE)(lo)) | (((WORD)((BYTE)(hi))) << 8)))
#define MAKELONG(lo, hi) ((LONG)(((WORD)(lo)) | (((DWORD)((WORD)(hi))) << 16)))
#define MAKELPARAM(lo, hi) ((LPARAM)MAKELONG(lo, hi))
#define MAKELRESULT(lo, hi) ((LRESULT)MAKELONG(lo, hi))
#define LOWORD(l) ((WORD)((DWORD)(l) & 0xFFFF))
#define HIWORD(l) ((WORD)(((DWORD)(l) >> 16) & 0xFFFF))
#define LOBYTE(w) ((BYTE)((w) & 0xFF))
#define HIBYTE(w) ((BYTE)(((WORD)(w) >> 8) & 0xFF))

#define MAKEINTRESOURCE(i) ((LPCSTR)(uintptr_t)((WORD)(i)))
#define IS_INTRESOURCE(p) (((uintptr_t)(p) >> 16) == 0)
#define MAKEINTATOM(i) ((LPCSTR)(uintptr_t)((WORD)(i)))


// No min/max macros: they break the standard library; use std::min/std::max.
