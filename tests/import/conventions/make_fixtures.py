#!/usr/bin/env python3
"""Writes the STEP fixtures of the writer conventions into this folder.

Each fixture is a small assembly of boxes (faceted solids: planar faces bound by poly
loops, so that a mesh of them is exact), written entity by entity in the styles that
different writers use. Run it again after a change: it rewrites every .stp here.
See README.md for what each file shows.
"""
import pathlib

HERE = pathlib.Path(__file__).resolve().parent

SCHEMAS = {
    "ap203": ("CONFIG_CONTROL_DESIGN", "config_control_design", 1994, "config control design"),
    "ap214": ("AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }", "automotive_design", 2000, "automotive design"),
    "ap242": ("AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 1 1 4 }",
              "ap242_managed_model_based_3d_engineering", 2014, "managed model based 3d engineering"),
}


def q(text):
    """A STEP string, or $ for None; text given as the file's bytes (already encoded)."""
    return "$" if text is None else "'" + text + "'"


def num(value):
    text = repr(float(value))
    return text.upper() if "e" in text else text


class Step:
    def __init__(self, schema="ap214", unit="mm"):
        self.lines = []
        self.styled = []
        self.directions = {}
        self.schema = schema
        header, protocol, year, application = SCHEMAS[schema]
        self.header = header
        app = self.add(f"APPLICATION_CONTEXT('{application}')")
        self.add(f"APPLICATION_PROTOCOL_DEFINITION('international standard','{protocol}',{year},{app})")
        self.product_context = self.add(f"PRODUCT_CONTEXT('',{app},'mechanical')")
        self.definition_context = self.add(f"PRODUCT_DEFINITION_CONTEXT('part definition',{app},'design')")
        if unit == "mm":
            length = self.add("(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.))")
        elif unit == "m":
            length = self.add("(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.))")
        elif unit == "inch":
            mm = self.add("(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.))")
            measure = self.add(f"LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),{mm})")
            exponents = self.add("DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.)")
            length = self.add(f"(CONVERSION_BASED_UNIT('INCH',{measure})LENGTH_UNIT()NAMED_UNIT({exponents}))")
        else:
            raise ValueError(unit)
        angle = self.add("(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.))")
        solid = self.add("(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT())")
        accuracy = self.add(
            f"UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),{length},'distance_accuracy_value','confusion accuracy')")
        self.context = self.add(
            f"(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT(({accuracy}))"
            f"GLOBAL_UNIT_ASSIGNED_CONTEXT(({length},{angle},{solid}))REPRESENTATION_CONTEXT('',''))")
        self.z = self.direction((0, 0, 1))
        self.x = self.direction((1, 0, 0))
        self.origin = self.placement(0, 0, 0)

    def add(self, text):
        self.lines.append(text)
        return f"#{len(self.lines)}"

    def direction(self, vector):
        key = tuple(float(v) for v in vector)
        if key not in self.directions:
            self.directions[key] = self.add("DIRECTION('',(" + ",".join(num(v) for v in key) + "))")
        return self.directions[key]

    def point(self, x, y, z):
        return self.add(f"CARTESIAN_POINT('',({num(x)},{num(y)},{num(z)}))")

    def placement(self, x, y, z, turned=False):
        """An axis placement at (x, y, z), turned a quarter about z (x to y) when asked."""
        at = self.point(x, y, z)
        ref = self.direction((0, 1, 0)) if turned else self.x
        return self.add(f"AXIS2_PLACEMENT_3D('',{at},{self.z},{ref})")

    def box(self, x0, y0, z0, dx, dy, dz):
        """A faceted box solid; returns it and its six faces (-x, +x, -y, +y, -z, +z)."""
        x1, y1, z1 = x0 + dx, y0 + dy, z0 + dz
        p = {}
        for i, x in enumerate((x0, x1)):
            for j, y in enumerate((y0, y1)):
                for k, z in enumerate((z0, z1)):
                    p[i, j, k] = self.point(x, y, z)
        # Each face's corners counter-clockwise seen from outside, its outward normal.
        quads = [
            ([(0, 0, 0), (0, 0, 1), (0, 1, 1), (0, 1, 0)], (-1, 0, 0), (0, 0, 1)),
            ([(1, 0, 0), (1, 1, 0), (1, 1, 1), (1, 0, 1)], (1, 0, 0), (0, 1, 0)),
            ([(0, 0, 0), (1, 0, 0), (1, 0, 1), (0, 0, 1)], (0, -1, 0), (1, 0, 0)),
            ([(0, 1, 0), (0, 1, 1), (1, 1, 1), (1, 1, 0)], (0, 1, 0), (0, 0, 1)),
            ([(0, 0, 0), (0, 1, 0), (1, 1, 0), (1, 0, 0)], (0, 0, -1), (0, 1, 0)),
            ([(0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)], (0, 0, 1), (1, 0, 0)),
        ]
        faces = []
        for corners, normal, ref in quads:
            loop = self.add("POLY_LOOP('',(" + ",".join(p[c] for c in corners) + "))")
            bound = self.add(f"FACE_OUTER_BOUND('',{loop},.T.)")
            n = self.direction(normal)
            r = self.direction(ref)
            axis = self.add(f"AXIS2_PLACEMENT_3D('',{p[corners[0]]},{n},{r})")
            plane = self.add(f"PLANE('',{axis})")
            faces.append(self.add(f"FACE_SURFACE('',({bound}),{plane},.T.)"))
        shell = self.add("CLOSED_SHELL('',(" + ",".join(faces) + "))")
        return self.add(f"MANIFOLD_SOLID_BREP('',{shell})"), faces

    def shell(self, x0, y0, dx, dy):
        """One square face at z = 0 as a surface model (no solid)."""
        corners = [self.point(x0, y0, 0), self.point(x0 + dx, y0, 0), self.point(x0 + dx, y0 + dy, 0),
                   self.point(x0, y0 + dy, 0)]
        loop = self.add("POLY_LOOP('',(" + ",".join(corners) + "))")
        bound = self.add(f"FACE_OUTER_BOUND('',{loop},.T.)")
        axis = self.add(f"AXIS2_PLACEMENT_3D('',{corners[0]},{self.z},{self.x})")
        plane = self.add(f"PLANE('',{axis})")
        face = self.add(f"FACE_SURFACE('',({bound}),{plane},.T.)")
        shell = self.add(f"OPEN_SHELL('',({face}))")
        return self.add(f"SHELL_BASED_SURFACE_MODEL('',({shell}))")

    def colour(self, item, rgb):
        colour = self.add("COLOUR_RGB(''," + ",".join(num(v) for v in rgb) + ")")
        fill = self.add(f"FILL_AREA_STYLE_COLOUR('',{colour})")
        area = self.add(f"FILL_AREA_STYLE('',({fill}))")
        surface = self.add(f"SURFACE_STYLE_FILL_AREA({area})")
        side = self.add(f"SURFACE_SIDE_STYLE('',({surface}))")
        usage = self.add(f"SURFACE_STYLE_USAGE(.BOTH.,{side})")
        style = self.add(f"PRESENTATION_STYLE_ASSIGNMENT(({usage}))")
        self.styled.append(self.add(f"STYLED_ITEM('',({style}),{item})"))

    def product(self, id, name=None, description="", items=(), kind="SHAPE_REPRESENTATION", names=None, shape=True):
        """A product, its definition and (unless shape is False) its shape; returns (definition,
        representation). names: the optional strings (PDF, PD description, PDS name and
        description) as given, else the usual ''."""
        n = names or {}
        name = id if name is None else name
        product = self.add(f"PRODUCT({q(id)},{q(name)},{q(description)},({self.product_context}))")
        self.add(f"PRODUCT_RELATED_PRODUCT_CATEGORY('part',$,({product}))")
        formation = self.add(
            f"PRODUCT_DEFINITION_FORMATION({q(n.get('pdf', ''))},{q(n.get('pdf', ''))},{product})")
        definition = self.add(
            f"PRODUCT_DEFINITION('design',{q(n.get('pd', ''))},{formation},{self.definition_context})")
        if not shape:
            return definition, None
        pds = self.add(f"PRODUCT_DEFINITION_SHAPE({q(n.get('pds', ''))},{q(n.get('pds', ''))},{definition})")
        rep = self.add(f"{kind}({q(n.get('rep', ''))},(" + ",".join((self.origin,) + tuple(items)) + f"),{self.context})")
        self.add(f"SHAPE_DEFINITION_REPRESENTATION({pds},{rep})")
        return definition, rep

    def use(self, parent, child, name, at=(0, 0, 0), turned=False, id=None, description="", names=None):
        """child (definition, representation) in parent at a placement; returns the usage."""
        n = names or {}
        if child[1] is None:  # a product without a shape: its usage alone
            return self.add(f"NEXT_ASSEMBLY_USAGE_OCCURRENCE({q(name if id is None else id)},{q(name)},{q(description)},"
                            f"{parent[0]},{child[0]},$)")
        placed = self.placement(*at, turned=turned)
        # The placement is an item of the father's representation.
        self.lines[int(parent[1][1:]) - 1] = self.lines[int(parent[1][1:]) - 1].replace(
            f"({self.origin},", f"({self.origin},{placed},", 1)
        idt = self.add(f"ITEM_DEFINED_TRANSFORMATION({q(n.get('idt', ''))},{q(n.get('idt', ''))},{self.origin},{placed})")
        rr = self.add(f"(REPRESENTATION_RELATIONSHIP({q(n.get('rr', ''))},{q(n.get('rr', ''))},{child[1]},{parent[1]})"
                      f"REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION({idt})SHAPE_REPRESENTATION_RELATIONSHIP())")
        usage = self.add(f"NEXT_ASSEMBLY_USAGE_OCCURRENCE({q(name if id is None else id)},{q(name)},{q(description)},"
                         f"{parent[0]},{child[0]},$)")
        pds = self.add(f"PRODUCT_DEFINITION_SHAPE({q(n.get('pds', ''))},{q(n.get('pds', ''))},{usage})")
        self.add(f"CONTEXT_DEPENDENT_SHAPE_REPRESENTATION({rr},{pds})")
        return usage

    def text(self, name):
        lines = list(self.lines)
        if self.styled:
            lines.append("MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION('',(" + ",".join(self.styled) +
                         f"),{self.context})")
        out = ["ISO-10303-21;", "HEADER;", "FILE_DESCRIPTION(('a writer convention'),'2;1');",
               f"FILE_NAME('{name}','2024-01-01T00:00:00',(''),(''),'','','');",
               f"FILE_SCHEMA(('{self.header}'));", "ENDSEC;", "DATA;"]
        out += [f"#{i}={line};" for i, line in enumerate(lines, 1)]
        out += ["ENDSEC;", "END-ISO-10303-21;", ""]
        return "\n".join(out)


def write(name, text):
    (HERE / name).write_bytes(text.encode("latin-1") if isinstance(text, str) else text)


def cell(step, scale=1.0):
    """CELL: two boxes (the second turned), a bracket of two pins; lengths times scale."""
    s = scale
    box = step.product("BOX", items=[step.box(0, 0, 0, 20 * s, 10 * s, 5 * s)[0]], kind="ADVANCED_BREP_SHAPE_REPRESENTATION")
    pin = step.product("PIN", items=[step.box(0, 0, 0, 2 * s, 2 * s, 30 * s)[0]], kind="ADVANCED_BREP_SHAPE_REPRESENTATION")
    bracket = step.product("BRACKET")
    root = step.product("CELL")
    step.use(bracket, pin, "PIN_1", (5 * s, 0, 0))
    step.use(bracket, pin, "PIN_2", (15 * s, 0, 0))
    step.use(root, box, "BOX_1")
    step.use(root, box, "BOX_2", (100 * s, 0, 0), turned=True)
    step.use(root, bracket, "BRACKET_1", (0, 50 * s, 10 * s))


def main():
    for schema in SCHEMAS:
        step = Step(schema)
        cell(step)
        write(f"schema-{schema}.stp", step.text(f"schema-{schema}.stp"))
    plain = (HERE / "schema-ap214.stp").read_text("latin-1")

    for unit, scale in (("inch", 1 / 25.4), ("m", 1e-3)):
        step = Step(unit=unit)
        cell(step, scale)
        write(f"unit-{unit}.stp", step.text(f"unit-{unit}.stp"))

    # Every optional name and description unset, also where writers leave out a label.
    step = Step()
    unset = {"pdf": None, "pd": None, "pds": None, "rep": None, "idt": None, "rr": None}
    box = step.product("BOX", name=None, description=None, names=unset,
                       items=[step.box(0, 0, 0, 20, 10, 5)[0]], kind="ADVANCED_BREP_SHAPE_REPRESENTATION")
    step.lines[[i for i, line in enumerate(step.lines) if line.startswith("PRODUCT('BOX'")][0]] = \
        f"PRODUCT('BOX',$,$,({step.product_context}))"
    root = step.product("CELL", description=None, names=unset)
    step.use(root, box, None, id="BOX_1", description=None, names=unset)
    step.use(root, box, None, (100, 0, 0), id="BOX_2", description=None, names=unset)
    write("unset-names.stp", step.text("unset-names.stp"))

    # Blank instance names and descriptions, blank product names (the ids kept).
    step = Step()
    box = step.product("BOX", name=" ", items=[step.box(0, 0, 0, 20, 10, 5)[0]])
    pin = step.product("PIN", name="", items=[step.box(0, 0, 0, 2, 2, 30)[0]])
    root = step.product("CELL")
    step.use(root, box, " ", (0, 0, 0), description=" ")
    step.use(root, box, "", (100, 0, 0), description="")
    step.use(root, pin, "  ", (0, 50, 0), description=" ")
    step.use(root, pin, "PIN_7", (0, 80, 0))
    write("blank-names.stp", step.text("blank-names.stp"))

    # One sub-assembly placed ten times.
    step = Step()
    pin = step.product("PIN", items=[step.box(0, 0, 0, 2, 2, 30)[0]])
    pair = step.product("PAIR")
    step.use(pair, pin, "PIN_1", (0, 0, 0))
    step.use(pair, pin, "PIN_2", (10, 0, 0))
    root = step.product("RACK")
    for i in range(10):
        step.use(root, pair, f"PAIR_{i + 1}", (0, 25 * i, 0))
    write("ten-placements.stp", step.text("ten-placements.stp"))

    # Four levels of assemblies, each placed in its father.
    step = Step()
    leaf = step.product("PIN", items=[step.box(0, 0, 0, 2, 2, 30)[0]])
    levels = [step.product(f"LEVEL-{n}") for n in range(4)]
    step.use(levels[3], leaf, "PIN_1", (1, 0, 0))
    for n in (2, 1, 0):
        step.use(levels[n], levels[n + 1], f"LEVEL-{n + 1}_1", (0, 10 * (n + 1), 0), turned=(n == 1))
    write("nesting.stp", step.text("nesting.stp"))

    # Colours: a part's solid; two solids of a part; faces of a part.
    step = Step()
    solid, _ = step.box(0, 0, 0, 20, 10, 5)
    step.colour(solid, (1, 0, 0))
    red = step.product("RED", items=[solid])
    plain_box = step.product("PLAIN", items=[step.box(0, 0, 0, 10, 10, 10)[0]])
    root = step.product("CELL")
    step.use(root, red, "RED_1")
    step.use(root, plain_box, "PLAIN_1", (50, 0, 0))
    write("colour-part.stp", step.text("colour-part.stp"))

    step = Step()
    first, _ = step.box(0, 0, 0, 10, 10, 10)
    second, _ = step.box(20, 0, 0, 10, 10, 10)
    step.colour(first, (1, 0, 0))
    step.colour(second, (0, 0, 1))
    two = step.product("TWO", items=[first, second])
    root = step.product("CELL")
    step.use(root, two, "TWO_1")
    write("colour-solids.stp", step.text("colour-solids.stp"))

    step = Step()
    solid, faces = step.box(0, 0, 0, 20, 10, 5)
    step.colour(solid, (0.5, 0.5, 0.5))
    step.colour(faces[5], (0, 1, 0))  # the top face
    step.colour(faces[0], (0, 0, 1))  # the face at x = 0
    faced = step.product("FACED", items=[solid])
    root = step.product("CELL")
    step.use(root, faced, "FACED_1")
    write("colour-faces.stp", step.text("colour-faces.stp"))

    # A part with no shape: a representation of no item, and a product with none at all.
    step = Step()
    box = step.product("BOX", items=[step.box(0, 0, 0, 20, 10, 5)[0]])
    empty = step.product("EMPTY")
    bare = step.product("BARE", shape=False)
    root = step.product("CELL")
    step.use(root, box, "BOX_1")
    step.use(root, empty, "EMPTY_1", (0, 30, 0))
    step.use(root, bare, "BARE_1")
    write("no-shape.stp", step.text("no-shape.stp"))

    # Several solids in one representation; a solid and a surface model (a compound).
    step = Step()
    solids = [step.box(30 * i, 0, 0, 10, 10, 10)[0] for i in range(3)]
    multi = step.product("MULTI", items=solids)
    root = step.product("CELL")
    step.use(root, multi, "MULTI_1")
    step.use(root, multi, "MULTI_2", (0, 50, 0))
    write("multi-solid.stp", step.text("multi-solid.stp"))

    step = Step()
    mixed = step.product("MIXED", items=[step.box(0, 0, 0, 10, 10, 10)[0], step.shell(20, 0, 10, 5)])
    root = step.product("CELL")
    step.use(root, mixed, "MIXED_1")
    write("compound.stp", step.text("compound.stp"))

    # A part whose shape representation is related to one representation per body, as
    # writers of multi-body parts do; and one whose bodies are mapped items.
    step = Step()
    bodies = [step.add(f"ADVANCED_BREP_SHAPE_REPRESENTATION('body',({step.origin},"
                       f"{step.box(30 * i, 0, 0, 10, 10, 10)[0]}),{step.context})") for i in range(2)]
    part = step.product("BODIES")
    for body in bodies:
        step.add(f"SHAPE_REPRESENTATION_RELATIONSHIP('','',{part[1]},{body})")
    root = step.product("CELL")
    step.use(root, part, "BODIES_1")
    write("related-bodies.stp", step.text("related-bodies.stp"))

    step = Step()
    mapped = []
    for i in range(2):
        body = step.add(f"ADVANCED_BREP_SHAPE_REPRESENTATION('body',({step.origin},"
                        f"{step.box(30 * i, 0, 0, 10, 10, 10)[0]}),{step.context})")
        representation_map = step.add(f"REPRESENTATION_MAP({step.origin},{body})")
        mapped.append(step.add(f"MAPPED_ITEM('',{representation_map},{step.origin})"))
    part = step.product("MAPPED", items=mapped)
    root = step.product("CELL")
    step.use(root, part, "MAPPED_1")
    write("mapped-bodies.stp", step.text("mapped-bodies.stp"))

    # Names beyond ASCII in the file's encodings, and as raw UTF-8 bytes.
    step = Step()
    box = step.product("BOX", items=[step.box(0, 0, 0, 20, 10, 5)[0]])
    nut = step.product("NUT", name="\\X2\\00C9\\X0\\CROU", items=[step.box(0, 0, 0, 4, 4, 3)[0]])
    root = step.product("CELL")
    step.use(root, box, "CAF\\X2\\00C9\\X0\\_1")
    step.use(root, box, "CAF\\X\\C9_2", (30, 0, 0))
    step.use(root, box, "SMILE\\X4\\0001F600\\X0\\_3", (60, 0, 0))
    step.use(root, nut, "CAF\u00c3\u0089_4", (90, 0, 0))  # the UTF-8 bytes of "É", one char a byte
    write("non-ascii.stp", step.text("non-ascii.stp"))

    # The refusals: edits of the AP214 cell.
    def edited(name, old, new):
        assert plain.count(old) >= 1, old
        write(name, plain.replace(old, new, 1))

    edited("misspelt-product-definition.stp", "PRODUCT_DEFINITION('design'", "PRODUKT_DEFINITION('design'")
    usage = next(line for line in plain.splitlines() if "NEXT_ASSEMBLY_USAGE_OCCURRENCE('BOX_2'" in line)
    edited("garbled-usage.stp", usage, usage.split("=")[0] + "=NEXT_ASSEMBLY_USAGE_OCCURRENCE('BOX_2','BOX_2',#13);")
    cdsr = next(line for line in plain.splitlines() if "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(" in line)
    edited("dangling-cdsr.stp", cdsr, cdsr.split("(")[0] + "(#9999," + cdsr.split(",")[1])
    edited("syntax-error.stp", "PRODUCT('PIN','PIN','',", "PRODUCT('PIN','PIN','',,")
    write("truncated.stp", plain[: plain.index("NEXT_ASSEMBLY_USAGE_OCCURRENCE('PIN_2'")])


if __name__ == "__main__":
    main()
