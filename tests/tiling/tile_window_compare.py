# Compares tile images with the flattened source, read by klayout.
# -rd src_path=<layout> -rd tile_list=<list file>: each line of the list holds a
# tile image path and its window "x0,y0,x1,y1" (database units of the
# source), tab separated. For every tile and every source layer, the tile's
# shapes (boxes, polygons, paths) must equal the source's shapes that overlap
# the window (begin_shapes_rec_overlapping): the same distinct shapes and an
# empty XOR. (klayout collapses equal shapes that one OASIS repetition places
# at the same position, so counts with repeats differ; the test counts those
# with the library's own reader.) Finally,
# all tiles together must XOR the source to nothing on every layer.
# Prints "OK <n tiles>" or one "FAIL ..." line per problem.
import pya

FLAGS = pya.Shapes.SBoxes | pya.Shapes.SPolygons | pya.Shapes.SPaths

def shapes(iterator):
    iterator.shape_flags = FLAGS
    region = pya.Region()
    distinct = set()
    while not iterator.at_end():
        polygon = iterator.shape().polygon.transformed(iterator.trans())
        region.insert(polygon)
        distinct.add(str(polygon))
        iterator.next()
    return region, distinct

source = pya.Layout()
source.read(src_path)
top = source.top_cell()
layers = [(i, source.get_info(i)) for i in source.layer_indexes()]
problems = []
union = {}
n = 0
for line in open(tile_list):
    if not line.strip():
        continue
    path, window = line.rstrip("\n").split("\t")[:2]
    n += 1
    box = pya.Box(*[int(v) for v in window.split(",")])
    tile = pya.Layout()
    tile.read(path)
    if abs(tile.dbu - source.dbu) > 1e-12:
        problems.append("%s unit %g" % (path, tile.dbu))
    tops = tile.top_cells()
    if len(tops) != 1:
        problems.append("%s has %d top cells" % (path, len(tops)))
        continue
    for index, info in layers:
        expected, expected_count = shapes(top.begin_shapes_rec_overlapping(index, box))
        t = tile.find_layer(info.layer, info.datatype)
        if t is None:
            got, got_count = pya.Region(), set()
        else:
            got, got_count = shapes(tops[0].begin_shapes_rec(t))
        key = (info.layer, info.datatype)
        union.setdefault(key, pya.Region())
        union[key] += got
        if got_count != expected_count:
            problems.append("%s %s %d distinct shapes, expected %d" % (path, info, len(got_count), len(expected_count)))
        elif not (got ^ expected).is_empty():
            problems.append("%s %s xor not empty" % (path, info))
for index, info in layers:
    whole, _ = shapes(top.begin_shapes_rec(index))
    if not (whole ^ union.get((info.layer, info.datatype), pya.Region())).is_empty():
        problems.append("all tiles %s xor not empty" % info)
for p in problems:
    print("FAIL " + p)
if not problems:
    print("OK %d" % n)
