// The phone-manager object as deskphone holds it: created by ProgID through
// the class registry, its default source interface connected to a sink of
// ours, every member called by name through IDispatch, as any embedding
// application would. Nothing reaches around the object.
//
// Threads: everything runs on the GUI thread, which is the object's
// single-threaded apartment. The component's workers hand their events to
// this thread through the apartment's queue; QueueBridge (queue_bridge.h)
// serves that queue from Qt's event loop, and the sink turns each event into
// a PhoneEvent. List rows are read inside the sink, while the event's data
// key is valid.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVector>

#include "hosts/event_sink.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"

namespace deskphone {

// pErr and pErrDetail of a request method.
struct Codes {
  long err = 0, detail = 0;
  bool ok() const { return err == 0; }
};

// One event with its arguments (names from the type information) and, for a
// list event, its rows read through the matching GetData_ accessor.
struct PhoneEvent {
  QString name;
  QStringList argNames;
  QVariantList args;
  QVector<QVariantMap> rows;

  QVariant Arg(const QString& argName) const;
  int Int(const QString& argName) const { return Arg(argName).toInt(); }
  QString Text(const QString& argName) const { return Arg(argName).toString(); }
  // "nResult=0 bstrPhone="..." ..." for the event pane.
  QString ArgsText() const;
};

class PhoneObject : public QObject {
  Q_OBJECT
 public:
  explicit PhoneObject(QObject* parent = nullptr);
  ~PhoneObject() override;

  // Creates the object registered for progId and connects the sink. On
  // failure *error says which step failed.
  bool Create(const QString& progId, QString* error);
  bool IsCreated() const { return static_cast<bool>(object_); }
  // Disconnects the sink and releases the object.
  void Release();

  // A request method with out pErrDetail and retval pErr. A null QString
  // travels as an absent (null) text.
  Codes Call(const char* member, const QVariantList& args = {});
  // A property get (AddCnt counts, GetData_ accessors, GetData_UsingPhone).
  QVariant Get(const char* member, const QVariantList& args = {});

  // Called by the sink on this thread.
  void Deliver(DISPID id, const DISPPARAMS* params);

 signals:
  void eventArrived(const deskphone::PhoneEvent& event);

 private:
  HRESULT Invoke(const char* member, WORD flags, QVector<VARIANT>& reversed, VARIANT* result);

  plat::com::ComPtr<IDispatch> object_;
  plat::com::ComPtr<ITypeInfo> eventInfo_;
  plat::com::ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
  zavsh::EventSink* sink_ = nullptr;  // owned through sinkRef_
  plat::com::ComPtr<IDispatch> sinkRef_;
};

// Plain QVariant of an automation value: texts as QString (a null BSTR as a
// null QString), integers as int, booleans as bool.
QVariant FromVariant(const VARIANT& v);

}  // namespace deskphone

Q_DECLARE_METATYPE(deskphone::PhoneEvent)
