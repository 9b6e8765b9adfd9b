"""The addresses of the buffers behind a Polars Series, read through the Arrow C stream interface
with ctypes: two Series with the same addresses share their memory, so a hand-over that gives them
copied nothing."""

import ctypes

import polars as pl


class ArrowSchema(ctypes.Structure):
    pass


class ArrowArray(ctypes.Structure):
    pass


class ArrowArrayStream(ctypes.Structure):
    pass


ArrowSchema._fields_ = [
    ("format", ctypes.c_char_p), ("name", ctypes.c_char_p), ("metadata", ctypes.c_void_p),
    ("flags", ctypes.c_int64), ("n_children", ctypes.c_int64),
    ("children", ctypes.POINTER(ctypes.POINTER(ArrowSchema))), ("dictionary", ctypes.c_void_p),
    ("release", ctypes.CFUNCTYPE(None, ctypes.POINTER(ArrowSchema))), ("private_data", ctypes.c_void_p),
]
ArrowArray._fields_ = [
    ("length", ctypes.c_int64), ("null_count", ctypes.c_int64), ("offset", ctypes.c_int64),
    ("n_buffers", ctypes.c_int64), ("n_children", ctypes.c_int64),
    ("buffers", ctypes.POINTER(ctypes.c_void_p)),
    ("children", ctypes.POINTER(ctypes.POINTER(ArrowArray))), ("dictionary", ctypes.c_void_p),
    ("release", ctypes.CFUNCTYPE(None, ctypes.POINTER(ArrowArray))), ("private_data", ctypes.c_void_p),
]
ArrowArrayStream._fields_ = [
    ("get_schema", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ArrowArrayStream),
                                    ctypes.POINTER(ArrowSchema))),
    ("get_next", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ArrowArrayStream),
                                  ctypes.POINTER(ArrowArray))),
    ("get_last_error", ctypes.c_void_p),
    ("release", ctypes.CFUNCTYPE(None, ctypes.POINTER(ArrowArrayStream))),
    ("private_data", ctypes.c_void_p),
]

_capsule_pointer = ctypes.pythonapi.PyCapsule_GetPointer
_capsule_pointer.restype = ctypes.c_void_p
_capsule_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]


def _walk(schema: ArrowSchema, array: ArrowArray, out: list) -> None:
    count = array.n_buffers
    if schema.format in (b"vu", b"vz"):
        count -= 1  # the texts' buffer sizes, which the exporter makes for each export
    out.append((schema.format.decode(), *(array.buffers[i] for i in range(count))))
    for i in range(array.n_children):
        _walk(schema.children[i].contents, array.children[i].contents, out)


def buffer_addresses(*series: pl.Series) -> list:
    """For each Series: per chunk, the format and the data buffers' addresses of the array, then
    of its children, depth first. Every array stays alive until all are read, so no address can
    be that of a buffer already released."""
    out, arrays, schemas = [], [], []
    try:
        for one in series:
            capsule = one.__arrow_c_stream__(None)
            stream = ArrowArrayStream.from_address(_capsule_pointer(capsule, b"arrow_array_stream"))
            schema = ArrowSchema()
            if stream.get_schema(ctypes.byref(stream), ctypes.byref(schema)) != 0:
                raise RuntimeError("the Arrow stream has no schema")
            schemas.append(schema)
            addresses = []
            while True:
                array = ArrowArray()
                if stream.get_next(ctypes.byref(stream), ctypes.byref(array)) != 0:
                    raise RuntimeError("the Arrow stream failed")
                if not array.release:
                    break
                arrays.append(array)
                _walk(schema, array, addresses)
            out.append(addresses)
            stream.release(ctypes.byref(stream))
    finally:
        for item in arrays + schemas:
            item.release(ctypes.byref(item))
    return out
