/*
 * Runs a tiny in-memory assembly through the same stages as a real import (parse, transfer into an
 * XCAF document, mesh) and throws the result away, since only the process-wide state that Open
 * CASCADE builds on the way is wanted. PrepareStepReader is the way in and runs Prepare under a
 * once flag. ReadStep calls it in the parent before the child is started, because a forked child
 * inherits that state, while work done in a child is lost when it exits. The default messenger is
 * shared by the whole process, so its printers are taken out and put back around the work.
 */
#include "ReaderSetUp.h"

#include <BRepMesh_IncrementalMesh.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPCAFControl_Controller.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <mutex>
#include <new>
#include <sstream>

#include "ReaderModes.h"

namespace vlx::import {
namespace {

// A box used once in an assembly, its solid coloured, lengths in millimetres: what a
// small file of the import holds.
constexpr const char* kAssembly = R"(ISO-10303-21;
HEADER;
FILE_DESCRIPTION((''),'2;1');
FILE_NAME('prepare.stp','2024-01-01T00:00:00',(''),(''),'','','');
FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));
ENDSEC;
DATA;
#1=APPLICATION_CONTEXT('automotive design');
#2=APPLICATION_PROTOCOL_DEFINITION('international standard','automotive_design',2000,#1);
#3=PRODUCT_CONTEXT('',#1,'mechanical');
#4=PRODUCT_DEFINITION_CONTEXT('part definition',#1,'design');
#5=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));
#6=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));
#7=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());
#8=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#5,'distance_accuracy_value','confusion accuracy');
#9=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#8))GLOBAL_UNIT_ASSIGNED_CONTEXT((#5,#6,#7))REPRESENTATION_CONTEXT('',''));
#10=DIRECTION('',(0.0,0.0,1.0));
#11=DIRECTION('',(1.0,0.0,0.0));
#12=CARTESIAN_POINT('',(0.0,0.0,0.0));
#13=AXIS2_PLACEMENT_3D('',#12,#10,#11);
#14=CARTESIAN_POINT('',(0.0,0.0,0.0));
#15=CARTESIAN_POINT('',(0.0,0.0,1.0));
#16=CARTESIAN_POINT('',(0.0,1.0,0.0));
#17=CARTESIAN_POINT('',(0.0,1.0,1.0));
#18=CARTESIAN_POINT('',(1.0,0.0,0.0));
#19=CARTESIAN_POINT('',(1.0,0.0,1.0));
#20=CARTESIAN_POINT('',(1.0,1.0,0.0));
#21=CARTESIAN_POINT('',(1.0,1.0,1.0));
#22=POLY_LOOP('',(#14,#15,#17,#16));
#23=FACE_OUTER_BOUND('',#22,.T.);
#24=DIRECTION('',(-1.0,0.0,0.0));
#25=AXIS2_PLACEMENT_3D('',#14,#24,#10);
#26=PLANE('',#25);
#27=FACE_SURFACE('',(#23),#26,.T.);
#28=POLY_LOOP('',(#18,#20,#21,#19));
#29=FACE_OUTER_BOUND('',#28,.T.);
#30=DIRECTION('',(0.0,1.0,0.0));
#31=AXIS2_PLACEMENT_3D('',#18,#11,#30);
#32=PLANE('',#31);
#33=FACE_SURFACE('',(#29),#32,.T.);
#34=POLY_LOOP('',(#14,#18,#19,#15));
#35=FACE_OUTER_BOUND('',#34,.T.);
#36=DIRECTION('',(0.0,-1.0,0.0));
#37=AXIS2_PLACEMENT_3D('',#14,#36,#11);
#38=PLANE('',#37);
#39=FACE_SURFACE('',(#35),#38,.T.);
#40=POLY_LOOP('',(#16,#17,#21,#20));
#41=FACE_OUTER_BOUND('',#40,.T.);
#42=AXIS2_PLACEMENT_3D('',#16,#30,#10);
#43=PLANE('',#42);
#44=FACE_SURFACE('',(#41),#43,.T.);
#45=POLY_LOOP('',(#14,#16,#20,#18));
#46=FACE_OUTER_BOUND('',#45,.T.);
#47=DIRECTION('',(0.0,0.0,-1.0));
#48=AXIS2_PLACEMENT_3D('',#14,#47,#30);
#49=PLANE('',#48);
#50=FACE_SURFACE('',(#46),#49,.T.);
#51=POLY_LOOP('',(#15,#19,#21,#17));
#52=FACE_OUTER_BOUND('',#51,.T.);
#53=AXIS2_PLACEMENT_3D('',#15,#10,#11);
#54=PLANE('',#53);
#55=FACE_SURFACE('',(#52),#54,.T.);
#56=CLOSED_SHELL('',(#27,#33,#39,#44,#50,#55));
#57=MANIFOLD_SOLID_BREP('',#56);
#58=COLOUR_RGB('',1.0,0.0,0.0);
#59=FILL_AREA_STYLE_COLOUR('',#58);
#60=FILL_AREA_STYLE('',(#59));
#61=SURFACE_STYLE_FILL_AREA(#60);
#62=SURFACE_SIDE_STYLE('',(#61));
#63=SURFACE_STYLE_USAGE(.BOTH.,#62);
#64=PRESENTATION_STYLE_ASSIGNMENT((#63));
#65=STYLED_ITEM('',(#64),#57);
#66=PRODUCT('PART','PART','',(#3));
#67=PRODUCT_RELATED_PRODUCT_CATEGORY('part',$,(#66));
#68=PRODUCT_DEFINITION_FORMATION('','',#66);
#69=PRODUCT_DEFINITION('design','',#68,#4);
#70=PRODUCT_DEFINITION_SHAPE('','',#69);
#71=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#13,#57),#9);
#72=SHAPE_DEFINITION_REPRESENTATION(#70,#71);
#73=PRODUCT('ROOT','ROOT','',(#3));
#74=PRODUCT_RELATED_PRODUCT_CATEGORY('part',$,(#73));
#75=PRODUCT_DEFINITION_FORMATION('','',#73);
#76=PRODUCT_DEFINITION('design','',#75,#4);
#77=PRODUCT_DEFINITION_SHAPE('','',#76);
#78=SHAPE_REPRESENTATION('',(#13),#9);
#79=SHAPE_DEFINITION_REPRESENTATION(#77,#78);
#80=CARTESIAN_POINT('',(0.0,0.0,0.0));
#81=AXIS2_PLACEMENT_3D('',#80,#10,#11);
#82=ITEM_DEFINED_TRANSFORMATION('','',#13,#81);
#83=(REPRESENTATION_RELATIONSHIP('','',#71,#78)REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#82)SHAPE_REPRESENTATION_RELATIONSHIP());
#84=NEXT_ASSEMBLY_USAGE_OCCURRENCE('PART_1','PART_1','',#76,#69,$);
#85=PRODUCT_DEFINITION_SHAPE('','',#84);
#86=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#83,#85);
#87=MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION('',(#65),#9);
)
ENDSEC;
END-ISO-10303-21;
)";

// Each stage runs only if the one before it succeeded, and no outcome is reported. The Open
// CASCADE and allocation failures caught here end in a normal return, so std::call_once counts the
// attempt as done and does not repeat it.
void Prepare() {
  const Handle(Message_Messenger) messenger = Message::DefaultMessenger();
  // This has to be a copy made before the Clear below: a reference to the live list would be
  // emptied with it, leaving nothing to restore.
  const Message_SequenceOfPrinters printers = messenger->Printers();
  messenger->ChangePrinters().Clear();
  try {
    STEPCAFControl_Controller::Init();
    STEPCAFControl_Reader reader;
    // Colours are switched on here, so the red style on the box's solid takes the transfer through
    // its style handling too.
    SetImportModes(reader);
    std::istringstream in(kAssembly);
    Handle(TDocStd_Document) document;
    // The same document format as the import's own Read asks for, so the application has met it by
    // then.
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
    // The name only labels the stream; the text comes from kAssembly and no file of that name is
    // needed.
    if (reader.ChangeReader().ReadStream("prepare.stp", in) == IFSelect_RetDone && reader.Transfer(document)) {
      TDF_LabelSequence free;
      // Free shapes are those no other shape uses as a component: ROOT here, with PART's box
      // reached through it.
      XCAFDoc_DocumentTool::ShapeTool(document->Main())->GetFreeShapes(free);
      // The constructor itself does the meshing and stores the triangles in the shape, so the
      // temporary object can go at once. The box's six faces are flat, so the coarse 0.5
      // deflections cost no accuracy: two triangles a face, 12 in all. Parallel meshing stays at
      // its default, off.
      for (const TDF_Label& label : free) BRepMesh_IncrementalMesh(XCAFDoc_ShapeTool::GetShape(label), 0.5, false, 0.5);
    }
    // The application keeps a document it created until it is closed. This stands outside the
    // condition above, so a failed read or transfer closes it as well.
    if (document->IsOpened()) document->Close();
  } catch (const Standard_Failure&) {
  } catch (const std::bad_alloc&) {
  }
  // Placed after the handlers, so a caught failure restores the printers just as success does.
  messenger->ChangePrinters() = printers;
}

}  // namespace

// Callers learn nothing of success and need not: the import works either way, only slower at
// first.
void PrepareStepReader() noexcept {
  static std::once_flag once;
  try {
    // A caller arriving while another thread is inside waits here until that run ends, so it does
    // not go on to fork with the set-up half done.
    std::call_once(once, Prepare);
  } catch (...) {
    // std::call_once reports a failure of its own (of the system) as an exception; the
    // reader sets up on its own then.
  }
}

}  // namespace vlx::import
